// The chart's context menu: from/to times, timestamps and predicates, screenshots,
// legend and Gantt labels, copies of the highlighted Gantt bar or series.
#include "chart/ganttLayout.h"
#include "chart/myWidget.h"

#include "common/log.h"
#include "common/settings.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileInfo>
#include <QKeySequence>
#include <QMenu>
#include <QPainter>
#include <QRegularExpression>
#include <cmath>

namespace {

// Shared by the from/to times, the copied timestamp and the composed predicate. isTimestamp()
// accepts this same shape, so the two must change together. Fixed width with the year first makes
// text order equal time order, which betweenPredicate() relies on.
const char* kStamp = "%Y-%m-%d %H:%M:%S";

void toClipboard(const QString& text)
{
    QApplication::clipboard()->setText(text);
}

// Tests the shape only, not the ranges: "2024-99-99 00:00:00" passes too. The match is anchored at
// both ends, so a timestamp inside a longer text does not count.
bool isTimestamp(const QString& text)
{
    static const QRegularExpression re(QStringLiteral("^\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}$"));
    return re.match(text).hasMatch();
}

} // namespace

// With origin 0 and a scale of 60, t = 125.7 becomes s = 125, lies 5 past the grid line and yields
// the text for 120.
QString myWidget::fromTimeAt(double t)
{
    // Whole seconds, rounded down onto the grid (multiples of the scale from
    // the plot's left edge, which lies on a grid line).
    computeDelta();
    const double s = std::floor(t);
    return formatLocal(s - positiveMod(s - origin(), t_scale), kStamp);
}

QString myWidget::toTimeAt(double t)
{
    computeDelta();
    const double s = std::floor(t);
    return formatLocal(s - positiveMod(s - origin(), t_scale) + t_scale, kStamp);
}

QKeySequence myWidget::fitTimeRangeKey()
{
    return QKeySequence(Qt::CTRL | Qt::Key_0);
}

// Puts the earlier stamp first by comparing text, so the two may come in either order. Both are
// filled in by a single arg() call, so a percent sign in the first is not taken as a placeholder
// for the second.
QString myWidget::betweenPredicate(const QString& a, const QString& b)
{
    const bool aFirst = a <= b;
    return QStringLiteral("between '%1' and '%2'").arg(aFirst ? a : b, aFirst ? b : a);
}

QImage myWidget::visibleImage()
{
    // The scroll area's viewport when the chart lies in one, else the chart.
    QWidget* view = parentWidget() ? parentWidget() : this;
    return view->grab().toImage();
}

QImage myWidget::chartImage()
{
    // The whole width at once: what stays on the screen keeps its place.
    const auto anchor = wideAnchor_;
    const auto room = legendMaxWidth_;
    // grab() runs the paint code before it returns, so both values must be saved ahead of it and
    // put back after it.
    QImage img = grab().toImage();
    wideAnchor_ = anchor;
    legendMaxWidth_ = room;
    return img;
}

QImage myWidget::legendImage()
{
    QImage img(legendWidth + 1, legendHeight + 1, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds uninitialised pixels, so it needs filling before anything is drawn on it.
    img.fill(Qt::white);
    // The flag must be set only while render() paints, which happens synchronously; left on, it
    // would carry over into the next ordinary paint.
    legendRender = true;
    render(&img, QPoint(), QRegion(legendRegion));
    legendRender = false;
    return img;
}

// Whether the optional holds a value decides if the legend is shown. No signal is sent from here;
// the menu actions emit legendToggled() themselves after the call.
void myWidget::setLegendShown(bool on)
{
    if (on)
        legend = QStringLiteral("hosts");
    else
        legend.reset();
    update();
}

// Returns the path written, or an empty string when the folder or the file could not be made; the
// menu turns the empty string into its failure message.
QString myWidget::saveScreenshot(const QImage& image)
{
    const QString folder = QString::fromStdString(cfg("screensFolder", "screens"));
    // mkpath() creates missing parent folders too and succeeds when the folder already exists.
    if (!QDir().mkpath(folder)) {
        log(QStringLiteral("[E] cannot create the folder %1").arg(folder));
        return {};
    }
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd_HHmmss"));
    QString path = QDir(folder).filePath(QStringLiteral("screen_%1.png").arg(stamp));
    // two shots within one second keep both files
    for (int k = 2; QFileInfo::exists(path); ++k)
        path = QDir(folder).filePath(QStringLiteral("screen_%1_%2.png").arg(stamp).arg(k));
    log(QStringLiteral("Saving PNG image (%1)").arg(path));
    if (!image.save(path, "PNG")) {
        log(QStringLiteral("[E] PNG image not written: %1").arg(path));
        return {};
    }
    return path;
}

// x is in widget coordinates. Its time is worked out once and captured by value, so the actions
// keep the clicked time even if the chart moves while the menu is open. Which entries appear is
// likewise settled here, so a menu serves a single opening.
QMenu* myWidget::buildContextMenu(int x)
{
    const double t = posToTime(x);
    auto* menu = new QMenu(this);
    auto add = [menu](const QString& text, auto fn) {
        QAction* a = menu->addAction(text);
        // With the menu as context object, the connections end when it is deleted.
        connect(a, &QAction::triggered, menu, fn);
        return a;
    };
    auto saved = [this](const QString& path) {
        if (path.isEmpty())
            statusMessage(QStringLiteral("The screenshot could not be saved, see the log"));
        else
            statusMessage(QStringLiteral("Screenshot saved as %1").arg(path));
    };

    add(QStringLiteral("Make this a FROM time"), [this, t] { emit updateFromTime(fromTimeAt(t)); });
    add(QStringLiteral("Make this a TO time"), [this, t] { emit updateToTime(toTimeAt(t)); });
    QAction* fit = add(QStringLiteral("Fit time range to window"), [this] { emit fitRequested(); });
    fit->setShortcut(fitTimeRangeKey());
    fit->setShortcutContext(Qt::WidgetShortcut); // shown here; the chart's key handler acts on it
    menu->addSeparator();
    add(QStringLiteral("Copy this timestamp"), [t] { toClipboard(formatLocal(std::floor(t), kStamp)); });
    // The text is read once and captured, so the predicate uses what the clipboard held when the
    // menu was built.
    const QString clip = QApplication::clipboard()->text();
    if (isTimestamp(clip)) {
        QAction* a = add(QStringLiteral("Compose between predicate"),
                         [t, clip] { toClipboard(betweenPredicate(clip, formatLocal(std::floor(t), kStamp))); });
        QFont f = a->font();
        f.setBold(true);
        a->setFont(f);
    }
    menu->addSeparator();
    add(QStringLiteral("Copy screen"), [this] {
        log("Creating a screen of visible area");
        QApplication::clipboard()->setImage(visibleImage());
        statusMessage(QStringLiteral("Clipboard updated"));
    });
    add(QStringLiteral("Save screen"), [this, saved] { saved(saveScreenshot(visibleImage())); });
    add(QStringLiteral("Copy chart area"), [this] {
        log("Creating a screen");
        QApplication::clipboard()->setImage(chartImage());
        statusMessage(QStringLiteral("Clipboard updated"));
    });
    add(QStringLiteral("Save chart area"), [this, saved] { saved(saveScreenshot(chartImage())); });
    menu->addSeparator();
    if (legend) {
        add(QStringLiteral("Copy Legend to clipboard"), [this] {
            if (legendWidth <= 0 || legendHeight <= 0)
                return; // not drawn yet
            log("Creating a legend copy");
            QApplication::clipboard()->setImage(legendImage());
            statusMessage(QStringLiteral("Legend bitmap copied to the clipboard"));
        });
        add(QStringLiteral("Hide Legend"), [this] {
            setLegendShown(false);
            emit legendToggled(false);
        });
    } else {
        add(QStringLiteral("Show Legend"), [this] {
            setLegendShown(true);
            emit legendToggled(true);
        });
    }
    if (gotGantt) {
        menu->addSeparator();
        add(hideGanttLabels ? QStringLiteral("Show Gantt Labels") : QStringLiteral("Hide Gantt Labels"), [this] {
            hideGanttLabels = !hideGanttLabels;
            update();
        });
    }
    if (highlightedEntity && highlightedRange) {
        add(QStringLiteral("Copy highlighted gantt entity"), [this] {
            // Checked again because the highlight can change between building the menu and
            // choosing the action.
            if (!highlightedEntity)
                return;
            toClipboard(*highlightedEntity);
            statusMessage(QStringLiteral("Copied."));
        });
        add(QStringLiteral("Copy highlighted gantt details"), [this] {
            // The bar is looked up afresh when the action runs, so the indexes are tested against
            // the data as it is then and a bar that has gone copies nothing.
            if (!highlightedKpiHost || !highlightedKpi || !highlightedEntity || !highlightedRange ||
                *highlightedKpiHost >= int(lists.ndata.size()))
                return;
            const GanttData* g = lists.ndata[size_t(*highlightedKpiHost)].gantt(*highlightedKpi);
            const std::vector<GanttBar>* bars = g ? g->get(*highlightedEntity) : nullptr;
            if (!bars || *highlightedRange >= int(bars->size()))
                return;
            QString desc = (*bars)[size_t(*highlightedRange)].desc;
            // Descriptions carry line breaks as a backslash followed by n; the copy gets real
            // ones.
            desc.replace(QLatin1String("\\n"), QLatin1String("\n"));
            toClipboard(desc);
            statusMessage(QStringLiteral("Copied."));
        });
    }
    if (highlightedGBI && highlightedKpiHost && highlightedKpi &&
        *highlightedKpiHost < int(lists.ndata.size())) {
        const MultilineData* ml = lists.ndata[size_t(*highlightedKpiHost)].multiline(*highlightedKpi);
        if (ml && *highlightedGBI >= 0 && size_t(*highlightedGBI) < ml->size()) {
            // Copied out now, so the action does not depend on the series still being there later.
            const QString name = (*ml)[size_t(*highlightedGBI)].name;
            menu->addSeparator();
            add(QStringLiteral("Copy highlighted multiline KPI name"), [name] { toClipboard(name); });
        }
    }
    if (cfgTrue("developmentMode")) {
        menu->addSeparator();
        add(QStringLiteral("fake disconnection"), [this] { emit fakeDisconnection(); });
    }
    return menu;
}

void myWidget::contextMenuEvent(QContextMenuEvent* event)
{
    setHover(std::nullopt); // the menu takes the pointer
    QMenu* menu = buildContextMenu(event->pos().x());
    menu->exec(event->globalPos());
    // The chart is the menu's parent, so without this every opening would leave a menu behind for
    // as long as the chart lives.
    menu->deleteLater();
}
