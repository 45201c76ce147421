// Chart controller: controls, time fields, scale, scrolling, zoom, autorefresh, status.
#include "chart/chartArea.h"
#include "chart/scales.h"
#include "chart/timeFields.h"

#include "common/log.h"
#include "common/settings.h"
#include "common/ui/msgbox.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

namespace {

// What Qt paints in the scroll area's viewport around and (once) under the
// chart: the viewport's background role of its palette.
QColor viewportBackground(const QScrollArea* sa)
{
    const QWidget* view = sa->viewport();
    return view->palette().color(view->backgroundRole());
}

} // namespace

chartArea::chartArea(HostLists& hostLists, QWidget* parent) : QWidget(parent), lists(hostLists)
{
    // Seconds since the epoch with a millisecond fraction. It has to be set before buildControls,
    // which calls it through defaultFromText.
    clock = [] { return QDateTime::currentMSecsSinceEpoch() / 1000.0; };
    messageBox = [this](const QString& title, const QString& text) { msgDialog(title, text, this); };
    // True means reconnect. Closing the box without choosing Yes counts as a refusal.
    askReconnect = [this](const QString& text) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("Charts connection lost"), text,
                        QMessageBox::Yes | QMessageBox::No, this);
        box.setDefaultButton(QMessageBox::Yes);
        box.setWindowIcon(QIcon(resourcePathQ("ico", "favicon.png")));
        return box.exec() == QMessageBox::Yes;
    };

    // Created before buildControls, which hands it to the scroll area.
    widget = new myWidget(lists, this);
    buildControls();

    // The chart paints its own background (it is opaque), in the scroll area's colour.
    widget->background = viewportBackground(scrollarea);
    const QString bg = QString::fromStdString(cfg("color-bg", ""));
    if (!bg.isEmpty()) {
        QColor c(bg);
        // An unreadable colour is logged and the chart keeps the viewport's colour set above.
        if (c.isValid()) {
            c.setAlpha(255); // the style sheet below takes the colour without its alpha
            scrollarea->setStyleSheet(QStringLiteral("QScrollArea { background-color: %1; }").arg(c.name()));
            widget->setAutoFillBackground(false);
            widget->background = c;
            // Nearly white backgrounds get light grid lines. The sum runs up to 765: #FAFAFA gives
            // 750 and qualifies, #F9F9F9 gives 747 and does not.
            if (c.red() + c.green() + c.blue() >= 750) {
                widget->gridColor = QColor("#EEE");
                widget->gridColorMj = QColor("#CCC");
            }
        } else {
            log("[E] wrong color-bg value");
        }
    }

    connect(widget, &myWidget::updateFromTime, this, &chartArea::updateFromTime);
    connect(widget, &myWidget::updateToTime, this, &chartArea::updateToTime);
    connect(widget, &myWidget::zoomSignal, this, &chartArea::zoomSignal);
    connect(widget, &myWidget::scrollSignal, this, &chartArea::scrollSignal);
    // A click that hits no graph ends the cycling state, so both values are cleared together.
    connect(widget, &myWidget::hintMissed, this, [this] {
        collisionsCurrent.reset();
        collisionsDirection.reset();
    });
    connect(widget, &myWidget::fakeDisconnection, this, &chartArea::fakeDisconnection);
    connect(widget, &myWidget::fitRequested, this, &chartArea::fitTimeRange);
    // The event filters are already installed by now, which is why eventFilter tests that this
    // handler is set.
    keyHandler = [this](QKeyEvent* e) { return keyPressEventZ(e); };

    reloadChart();
    widget->resizeWidget();
    // The initial "10 minutes" was selected before scaleChanged was connected, so the widget has
    // to be given the text here.
    widget->timeScale = scaleCB->currentText();
}

chartArea::~chartArea()
{
    // The chart area owns its data providers; pointers to them must not be used after this.
    for (dataProvider* dp : ndp)
        delete dp;
}

QString chartArea::defaultFromText() const
{
    // Twelve hours back, then down to the full hour: at 15:42:10 this gives 03:42:10 and then
    // 03:00:00. The rounding works on epoch seconds, so a time zone with a half-hour offset shows
    // :30.
    double t = std::floor(clock()) - 12 * 3600;
    t -= std::fmod(t, 3600.0);
    return QDateTime::fromSecsSinceEpoch(qint64(t)).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

void chartArea::buildControls()
{
    scaleCB = new QComboBox(this);
    // The order matters: zoomSignal moves through the list by index, and fitTimeRange uses the
    // index from fitTimeScale directly. A new entry has to fit the order in both places.
    scaleCB->addItems({"1 second", "10 seconds", "1 minute", "5 minutes", "10 minutes", "15 minutes",
                       "30 minutes", "1 hour", "4 hours"});
    scaleCB->setCurrentText(QStringLiteral("10 minutes"));
    scaleCB->setFocusPolicy(Qt::ClickFocus);

    refreshCB = new QComboBox(this);
    refreshCB->addItem(QStringLiteral("none"));
    if (cfgTrue("experimental"))
        refreshCB->addItem(QStringLiteral("10 seconds"));
    refreshCB->addItems({"30 seconds", "1 minute", "5 minutes", "10 minutes", "15 minutes", "30 minutes"});
    refreshCB->setFocusPolicy(Qt::ClickFocus);

    // The "to" field starts empty, which stands for a range up to now.
    fromEdit = new QLineEdit(defaultFromText(), this);
    toEdit = new QLineEdit(this);
    fromEdit->installEventFilter(this);
    toEdit->installEventFilter(this);
    adjustScale(1);

    reloadButton = new QPushButton(QStringLiteral("rld"), this);
    reloadButton->setFixedWidth(32);

    auto* bar = new QHBoxLayout;
    bar->addWidget(scaleCB);
    bar->addStretch(10);
    bar->addWidget(new QLabel(QStringLiteral("autorefresh: "), this));
    bar->addWidget(refreshCB);
    bar->addStretch(1);
    bar->addWidget(new QLabel(QStringLiteral("from:"), this));
    bar->addWidget(fromEdit);
    bar->addWidget(new QLabel(QStringLiteral("to:"), this));
    bar->addWidget(toEdit);
    bar->addWidget(reloadButton);

    scrollarea = new QScrollArea(this);
    scrollarea->setWidgetResizable(false);
    // Permanently shown, so the height it takes does not come and go with the chart's width;
    // resizeEvent subtracts a fixed amount for it.
    scrollarea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scrollarea->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The scroll area takes over the widget as its child and deletes it with itself.
    scrollarea->setWidget(widget);
    scrollarea->installEventFilter(this);
    scrollarea->viewport()->installEventFilter(this); // its palette: the chart's background
    widget->resize(widget->width(), 300);

    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->addLayout(bar);
    v->addWidget(scrollarea);

    // Connected last, so that filling the boxes and selecting the initial scale above does not run
    // the slots.
    connect(scaleCB, &QComboBox::currentTextChanged, this, &chartArea::scaleChanged);
    connect(refreshCB, &QComboBox::currentTextChanged, this, &chartArea::refreshChanged);
    connect(reloadButton, &QPushButton::clicked, this, &chartArea::reloadChart);
    connect(fromEdit, &QLineEdit::returnPressed, this, &chartArea::reloadChart);
    connect(toEdit, &QLineEdit::returnPressed, this, &chartArea::reloadChart);
    connect(scrollarea->horizontalScrollBar(), &QScrollBar::rangeChanged, this, &chartArea::scrollRangeChanged);
}

void chartArea::adjustScale(double scale)
{
    for (QLineEdit* e : {fromEdit, toEdit}) {
        // The sample is a full timestamp with a blank on either side, measured in the field's own
        // font, so the width follows font changes when this is called again.
        const int w = int(scale * e->fontMetrics().horizontalAdvance(QStringLiteral(" 2019-06-17 22:59:00 ")));
        e->setFixedWidth(w);
    }
}

bool chartArea::eventFilter(QObject* obj, QEvent* event)
{
    // Without a style sheet the chart's colour follows the palette, for example after a theme
    // change. A valid color-bg sets a style sheet, and its colour is then left alone.
    if (obj == scrollarea->viewport() &&
        (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) &&
        scrollarea->styleSheet().isEmpty()) {
        widget->background = viewportBackground(scrollarea); // else the color-bg of the style sheet
        widget->update();
    }
    if (event->type() == QEvent::KeyPress) {
        auto* ke = static_cast<QKeyEvent*>(event);
        if (obj == fromEdit || obj == toEdit) {
            if (ke->key() == Qt::Key_Escape) {
                auto* e = static_cast<QLineEdit*>(obj);
                // Escape drops the edit and brings back the text last taken by understandTimes,
                // together with the normal colour.
                e->setText(obj == fromEdit ? fromTime : toTime);
                e->setStyleSheet(QStringLiteral("color: black;"));
                return true;
            }
        } else if (obj == scrollarea && keyHandler) {
            // The handler's result decides whether the scroll area still gets the key: true
            // consumes it.
            return keyHandler(ke);
        }
    }
    return QWidget::eventFilter(obj, event);
}

// Reads both fields and marks a wrong one red. The chart's range is written at the very end, so
// after any false result the widget still has its former times.
bool chartArea::understandTimes()
{
    const QString fromText = fromEdit->text().trimmed();
    const QString toText = toEdit->text().trimmed();
    // Stored before the check, so Escape returns to the text last submitted even when it had a
    // syntax error.
    fromTime = fromText;
    toTime = toText;
    const timeFieldsResult r = readTimeFields(fromText, toText, clock(), widget->timeZoneDelta);
    // A text starting with "-" stays as typed, so the next reload reads it against the clock of
    // that moment. Any other text is replaced by the reader's own form of it.
    if (!fromText.startsWith(QLatin1Char('-'))) {
        fromEdit->setText(r.fromText);
        if (fromEdit->hasFocus() || toEdit->hasFocus())
            setFocus();
    }
    // An error in "from" ends the reading here, so the "to" field keeps its text and colour.
    if (r.fromError) {
        fromEdit->setStyleSheet(QStringLiteral("color: red;"));
        statusMessage(QStringLiteral("datetime syntax error"));
        return false;
    }
    fromEdit->setStyleSheet(QStringLiteral("color: black;"));
    // An empty field must stay empty: scrollRangeChanged and fitTimeRange take it as the sign of a
    // range up to now.
    if (!toText.isEmpty())
        toEdit->setText(r.toText);
    if (r.toError) {
        toEdit->setStyleSheet(QStringLiteral("color: red;"));
        statusMessage(QStringLiteral("datetime syntax error"));
        return false;
    }
    toEdit->setStyleSheet(QStringLiteral("color: black;"));
    // Equal times pass. With an empty "to" the cause can only be a "from" later than the end, so
    // that field turns red.
    if (r.to < r.from) {
        // an empty window: keep the chart as it is
        (toText.isEmpty() ? fromEdit : toEdit)->setStyleSheet(QStringLiteral("color: red;"));
        emit statusError_(QStringLiteral("The \"to\" time is earlier than \"from\", the chart is not reloaded"));
        return false;
    }
    widget->t_from = r.from;
    widget->t_to = r.to;
    return true;
}

// The leading :: picks the free function; without it the name would resolve to this method. Times
// not yet read count as 0.
void chartArea::renewMaxValues()
{
    ::renewMaxValues(lists, widget->t_from.value_or(0), widget->t_to.value_or(0));
    emit scalesUpdated();
}

void chartArea::setScale(int host, const QString& kpi, int yMin, int yMax)
{
    log(QStringLiteral("setScale signal: %1 -> %2-%3").arg(kpi).arg(yMin).arg(yMax));
    ::setScale(lists, host, kpi, yMin, yMax);
    // Listeners are told about the new scale, and the chart needs its own repaint because nothing
    // is reloaded.
    emit scalesUpdated();
    widget->update();
}

void chartArea::repaintRequest()
{
    widget->update();
}

void chartArea::updateFromTime(const QString& text)
{
    // Blue marks a time picked in the chart but not loaded yet. The focus moves to the field so
    // that Enter reloads and Escape restores the former text.
    fromEdit->setText(text);
    fromEdit->setStyleSheet(QStringLiteral("color: blue;"));
    fromEdit->setFocus();
}

void chartArea::updateToTime(const QString& text)
{
    toEdit->setText(text);
    toEdit->setStyleSheet(QStringLiteral("color: blue;"));
    toEdit->setFocus();
}

int chartArea::scrollPosition() const
{
    return scrollarea->horizontalScrollBar()->value();
}

void chartArea::setScrollPosition(int pos)
{
    // The scroll bar limits the value to its range, so callers may pass a negative or too large
    // position.
    scrollarea->horizontalScrollBar()->setValue(pos);
}

void chartArea::scrollSignal(int mode, double steps)
{
    // The sign of mode gives the direction: mode -1 with 3 steps and a step_size of 20 scrolls 60
    // pixels to the left.
    setScrollPosition(int(scrollPosition() + mode * widget->step_size * steps));
}

void chartArea::zoomSignal(int mode, int x)
{
    // Has to be read before the scale changes, since the same x stands for another time
    // afterwards.
    const double t = widget->posToTime(x);
    const int idx = scaleCB->currentIndex() + mode;
    // At either end of the scale list the zoom does nothing.
    if (idx < 0 || idx >= scaleCB->count())
        return;
    const int visibleX = widget->mapTo(scrollarea->viewport(), QPoint(x, 0)).x() - this->x();
    // Runs scaleChanged before returning, so timeToPos below already works with the new scale.
    scaleCB->setCurrentIndex(idx);
    // Puts the time back under the mouse: if it now lies at 5000 and was seen 300 pixels from the
    // left, the position becomes 4700.
    setScrollPosition(int(widget->timeToPos(t) - visibleX));
}

void chartArea::scrollRangeChanged(int, int max)
{
    // The range also changes when just the viewport is resized; the view should jump to the newest
    // data only after the chart itself got another width. zoomLock holds that jump back.
    if (widget->width() != widgetWidth) {
        widgetWidth = widget->width();
        if (toEdit->text().trimmed().isEmpty() && !widget->zoomLock)
            setScrollPosition(max);
    }
}

void chartArea::resizeEvent(QResizeEvent* event)
{
    // Only the height follows the window, the width is left as it is. A scroll area 419 pixels
    // high gives a chart of 400, and one below 19 gives 0.
    QWidget::resizeEvent(event);
    // 17: the horizontal scroll bar, fixed because it reports 30 before it is shown.
    widget->resize(widget->width(), std::max(0, scrollarea->height() - 17 - 2));
}

void chartArea::fitTimeRange()
{
    myWidget& w = *widget;
    // There is nothing to fit until understandTimes has accepted a range.
    if (!w.t_from || !w.t_to)
        return;
    // Takes the length of the range, the visible width, the pixels per step and the space lost to
    // margins; the result is an index into the scale box.
    const size_t i = fitTimeScale(*w.t_to - *w.t_from, scrollarea->viewport()->width(), w.step_size,
                                  2 * w.side_margin + w.left_margin);
    scaleCB->setCurrentIndex(int(i)); // scaleChanged resizes the widget
    // the range starts at the left edge; in up-to-now mode its end is the right one
    setScrollPosition(toEdit->text().trimmed().isEmpty() ? w.width() - width() + 22 : 0);
    statusMessage(QStringLiteral("Time scale %1").arg(scaleCB->currentText()));
}

void chartArea::scaleChanged(const QString& text)
{
    auto s = parseScaleText(text);
    // A text that cannot be parsed leaves the present scale in force.
    if (!s)
        return;
    widget->t_scale = *s;
    widget->timeScale = text;
    widget->resizeWidget();
    widget->update();
}

void chartArea::stopAutorefresh()
{
    if (timer) {
        timer->stop();
        // Deferred, because a refresh can get here from within this timer's own timeout signal,
        // where deleting it at once would be unsafe.
        timer->deleteLater();
        // A null timer is how setStatus and dpBusy recognise that no autorefresh is running.
        timer = nullptr;
    }
    refreshTime = 0;
}

void chartArea::refreshChanged(const QString& text)
{
    // The old timer goes first, so there is at most one, and a text rejected below leaves
    // autorefresh off.
    stopAutorefresh();
    if (text == QLatin1String("none")) {
        // suppressStatus silences the message alone; the indicator and the log are still updated.
        if (!suppressStatus)
            statusMessage(QStringLiteral("Autorefresh disabled."));
        setStatus(QStringLiteral("idle"));
        log("Autorefresh disabled.");
        return;
    }
    const QStringList parts = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    bool ok = parts.size() == 2;
    int n = ok ? parts[0].toInt(&ok) : 0;
    if (!ok) {
        log(QStringLiteral("[e] timer scale exception: %1").arg(text));
        return;
    }
    int unit = 0;
    // The prefix covers singular and plural. "5 minutes" gives 5 * 60 = 300 seconds, a timer of
    // 300000 ms.
    if (parts[1].startsWith(QLatin1String("minute")))
        unit = 60;
    else if (parts[1].startsWith(QLatin1String("second")))
        unit = 1;
    if (!unit) {
        log(QStringLiteral("[e] wrong scale (%1)").arg(text));
        return;
    }
    refreshTime = n * unit;
    log(QStringLiteral("Fire up autorefresh: %1").arg(refreshTime));
    statusMessage(QStringLiteral("Autorefresh triggered: %1 seconds").arg(refreshTime));
    timer = new QTimer(this);
    connect(timer, &QTimer::timeout, this, &chartArea::refreshTimer);
    timer->start(refreshTime * 1000);
    // Comes after the timer is created, since setStatus works out the next refresh time only when
    // there is one.
    setStatus(QStringLiteral("autorefresh"));
}

void chartArea::refreshTimer()
{
    // The reload stops the running timer and restarts it with the full interval
    // when it finishes, so the next refresh is due one interval after this one.
    log("trigger auto refresh...");
    reloadChart();
}

void chartArea::setStatus(const QString& st, bool repaint)
{
    status = st;
    QDateTime next;
    // For other states next stays an invalid QDateTime, which tells the hook that no refresh is
    // due.
    if (st == QLatin1String("autorefresh") && timer)
        next = QDateTime::fromMSecsSinceEpoch(qint64((clock() + refreshTime) * 1000));
    if (indicatorHook)
        indicatorHook(st, next, repaint);
}

void chartArea::dpBusy(bool busy)
{
    if (busy)
        setStatus(QStringLiteral("sync"));
    else
        setStatus(timer ? QStringLiteral("autorefresh") : QStringLiteral("idle"));
}

void chartArea::dpDisconnected()
{
    setStatus(QStringLiteral("disconnected"));
}

void chartArea::indicatorSignal()
{
    emit selfRaise(parentWidget());
}

void chartArea::adjustTimeZones(int dpidx)
{
    // Without a dialog, or when it returns false, the chart keeps its present time-zone
    // difference.
    if (tzDialog && tzDialog(ndp, dpidx))
        alignTZ();
}

void chartArea::alignTZ()
{
    // Optional rather than 0 as the start value: with differences of 3600 and 7200 the result must
    // be 3600, not 0.
    std::optional<int64_t> smallest;
    for (dataProvider* dp : ndp) {
        // A provider without a known difference counts as 0, so 3600 and an unset one give 0.
        const int64_t d = dp->dbProperties.timeZoneDelta.value_or(0);
        if (!smallest || d < *smallest)
            smallest = d;
    }
    // Without providers the difference is 0. understandTimes passes this value on, so it takes
    // effect on the fields at their next reading.
    widget->timeZoneDelta = smallest.value_or(0);
}
