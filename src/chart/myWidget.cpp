/*
 * Paints the chart's background, grid and time labels, converts between pixels and date-times, and
 * turns wheel movement into zoom and scroll signals. paintEvent walks the exposed rectangles; for
 * each one the grid goes down first, the chart over it and the hover overlay last. Margins are
 * measured in the font the labels are drawn with, so a changed conf_fontSize needs
 * calculateMargins again. The anchor of the last wide repaint is shared between paints, and a new
 * width drops it.
 */
#include "myWidget.h"

#include "common/log.h"
#include "common/profiler.h"
#include "common/settings.h"
#include "chart/rasterLine.h"
#include "kpi/kpiDescriptions.h"

#include <QFontMetricsF>
#include <QPaintEvent>
#include <QResizeEvent>
#include <QPainter>
#include <QWheelEvent>
#include <cmath>
#include <cstring>

namespace {
QFont axisFont(double pointSize)
{
    QFont f(QStringLiteral("SansSerif"));
    f.setStyleHint(QFont::SansSerif);
    f.setPointSizeF(pointSize);
    return f;
}
} // namespace

// Keeps a reference to hostLists, which must outlive the widget. The font size is read before
// calculateMargins, which measures with it.
myWidget::myWidget(HostLists& hostLists, QWidget* parent) : QWidget(parent), lists(hostLists)
{
    if (cfgHas("fontSize"))
        conf_fontSize = cfg<double>("fontSize", conf_fontSize);
    bug795 = cfgTrue("bug795");
    calculateMargins();
    initPens();
    setAttribute(Qt::WA_OpaquePaintEvent, true); // drawGrid fills the background
    setFocusPolicy(Qt::ClickFocus);
    setMouseTracking(true); // hover values
}

void myWidget::calculateMargins(double scale)
{
    QFontMetricsF fm(axisFont(conf_fontSize));
    setFontMetrics(fm.height(), fm.horizontalAdvance(QStringLiteral("12:00")),
                   fm.horizontalAdvance(QStringLiteral("12:00:00")),
                   fm.horizontalAdvance(QStringLiteral("2019-06-17")), scale);
    log(QStringLiteral("font_height: %1").arg(int(font_height)), 4);
    log(QStringLiteral("bottom_margin: %1").arg(int(bottom_margin)), 4);
}

// Copies the pens out of the style records, so a later change of a style shows up in kpiPen only
// after another call. Null style records get no entry.
void myWidget::initPens()
{
    if (cfgTrue("colorize"))
        generateRaduga();
    kpiPen.assign(lists.hostKPIsStyles.size(), {});
    for (size_t i = 0; i < lists.hostKPIsStyles.size(); ++i)
        for (const auto& kv : lists.hostKPIsStyles[i])
            if (kv.second)
                kpiPen[i][kv.first] = kv.second->pen;
}

void myWidget::resizeWidget()
{
    // Without a computed width the widget keeps its present size; the height is left as it is
    // either way.
    if (auto w = widgetWidth())
        resize(*w, height());
}

// highlightedNormVal is not reset here, so the last reported value outlives the highlight.
void myWidget::clearHighlight()
{
    highlightedKpiHost.reset();
    highlightedKpi.reset();
    highlightedPoint.reset();
    highlightedGBI.reset();
    highlightedEntity.reset();
    highlightedRange.reset();
}

QDateTime myWidget::posToDateTime(double x) const
{
    // Rounds to the nearest millisecond instead of cutting off: 10.0006 s becomes 10001 ms, not
    // 10000.
    return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(posToTime(x) * 1000)));
}

double myWidget::dateTimeToPos(const QDateTime& t) const
{
    // Dividing by 1000.0 keeps the milliseconds as a fraction of a second.
    return timeToPos(t.toMSecsSinceEpoch() / 1000.0);
}

void myWidget::drawGrid(QPainter& p, int startX, int stopX)
{
    PROFILE_FUNCTION("myWidget.drawGrid");
    const int H = height(), W = width();
    const int cell = layoutVertical(H);
    computeDelta();
    log(QStringLiteral("delta: %1, t_scale: %2").arg(delta).arg(t_scale), 6, false, false, "grid_tz");

    const double m = margin();
    const int top = int(plotTop());
    p.setBrush(Qt::NoBrush);
    // Axis-parallel one-pixel lines go straight into the image when the
    // painter would draw the same pixels (see rasterPolyline::forTarget).
    rasterPolyline fast = rasterPolyline::forTarget(p);
    const bool useFast = fastLines && fast.ok();
    // Translucent colours go to the painter, which blends them; so does a line that the direct
    // writer turns down by returning false.
    auto line = [&](const QColor& c, int x1, int y1, int x2, int y2) {
        if (useFast && c.alpha() == 255) {
            fast.setColor(c.rgba());
            if (fast.drawLine(QPoint(x1, y1), QPoint(x2, y2), true))
                return;
        }
        p.setPen(c);
        p.drawLine(x1, y1, x2, y2);
    };
    const QRect frame(int(m), top, int(W - 2 * side_margin - left_margin), int(H - top - bottom_margin - 1));
    const QColor frameColor("#888");
    const int hx1 = int(m + 1), hx2 = int(W - side_margin - 1);
    auto hlineY = [&](int j) { return top + j * cell; };
    // Nine lines split the plot into ten cells, and the fifth, the middle one, gets the major
    // colour. With top 20 and cell 30 it lies on row 170.
    auto hlineColor = [&](int j) { return j == 5 ? gridColorMj : gridColor; };
    const int y0 = top + 1, y1 = int(H - bottom_margin - 2);
    const std::vector<gridLine> lines = gridLines(startX, stopX);
    // The vertical lines' columns and colours for the row-by-row writers; an
    // opaque major colour covers the minor line the painter draws under it.
    std::vector<int> xs;
    std::vector<QRgb> colors;
    // Writing each pixel once replaces what was there and cannot blend, so the one-pass route
    // needs all three colours opaque.
    const bool opaque = gridColor.alpha() == 255 && gridColorMj.alpha() == 255 && background.alpha() == 255;
    if (useFast && opaque) {
        xs.reserve(lines.size());
        colors.reserve(lines.size());
        for (const gridLine& l : lines) {
            xs.push_back(int(l.x));
            colors.push_back((l.major ? gridColorMj : gridColor).rgba());
        }
    }
    // The background, the frame, the horizontal and the vertical lines in one
    // pass over the strip's rows, each written once, the painter's pixels.
    bool columnsDrawn = false;
    if (useFast && opaque && frame.width() > 0 && frame.height() > 0 && hx1 != hx2 && y0 != y1) {
        // The outline's far edges are left + width and top + height, one more than QRect::right()
        // and bottom() return: left 10 and width 100 give column 110.
        const int fl = frame.left(), ft = frame.top(), fr = fl + frame.width(), fb = ft + frame.height();
        const QRgb fc = frameColor.rgba();
        // Both ends of these rectangles are included, hence stopX - 1 and H - 1: a strip from 100
        // to 300 fills columns 100 to 299.
        std::vector<rasterPolyline::rect> rects = {{startX, 0, stopX - 1, H - 1, background.rgba()},
                                                   {fl, ft, fr, ft, fc},
                                                   {fl, fb, fr, fb, fc},
                                                   {fl, ft, fl, fb, fc},
                                                   {fr, ft, fr, fb, fc}};
        for (int j = 1; j <= 9; ++j)
            rects.push_back({std::min(hx1, hx2), hlineY(j), std::max(hx1, hx2), hlineY(j), hlineColor(j).rgba()});
        columnsDrawn = fast.fillRows(rects.data(), int(rects.size()), xs.data(), colors.data(), int(xs.size()), y0, y1);
    }
    // Reached when the one-pass route was not possible or fillRows returned false; everything is
    // then drawn again from the background up.
    if (!columnsDrawn) {
        p.fillRect(QRect(startX, 0, stopX - startX, H), background);
        if (useFast && frame.width() > 0 && frame.height() > 0) {
            // the outline of drawRect: both ends of every side included
            line(frameColor, frame.left(), frame.top(), frame.left() + frame.width(), frame.top());
            line(frameColor, frame.left(), frame.top() + frame.height(), frame.left() + frame.width(),
                 frame.top() + frame.height());
            line(frameColor, frame.left(), frame.top(), frame.left(), frame.top() + frame.height());
            line(frameColor, frame.left() + frame.width(), frame.top(), frame.left() + frame.width(),
                 frame.top() + frame.height());
        } else {
            p.setPen(frameColor);
            p.drawRect(QRectF(frame.left(), frame.top(), frame.width(), frame.height()));
        }
        for (int j = 1; j <= 9; ++j)
            line(hlineColor(j), hx1, hlineY(j), hx2, hlineY(j));
        // If this fails too, columnsDrawn stays false and the label loop below draws the vertical
        // lines one at a time.
        if (useFast && opaque)
            columnsDrawn = fast.drawColumns(xs.data(), colors.data(), int(xs.size()), y0, y1);
    }

    const QFont f = axisFont(conf_fontSize);
    p.setFont(f);
    // Labels keep their laid-out glyphs between paints (the same labels come
    // back on every repaint of a view); the painter's drawText otherwise.
    if (labelFont_ != f) {
        // The cached layouts were prepared for the old font and would be drawn with its glyph
        // positions.
        labelCache_.clear();
        labelFont_ = f;
        labelAscent_ = QFontMetricsF(f).ascent();
    }
    auto label = [&](QPointF at, const QString& text) {
        if (!useFast) {
            p.drawText(at, text);
            return;
        }
        // Scrolling keeps bringing new labels, so the cache is emptied as a whole once it holds
        // more than 256; labels still needed are laid out again.
        if (labelCache_.size() > 256)
            labelCache_.clear();
        auto it = labelCache_.find(text);
        if (it == labelCache_.end()) {
            QStaticText st(text);
            st.setTextFormat(Qt::PlainText);
            st.prepare(QTransform(), f);
            it = labelCache_.emplace(text, std::move(st)).first;
        }
        // drawText places the baseline, drawStaticText the top edge. With baseline 200 and ascent
        // 8 the text starts at row 192.
        p.drawStaticText(QPointF(at.x(), at.y() - labelAscent_), it->second);
    };
    const timeScaleDef* def = findTimeScale(t_scale);
    const char* fmt = def ? def->timeFormat : "%H:%M:%S";
    // The length of the format tells whether seconds are shown: "%H:%M:%S" has 8 characters and
    // takes font_width2, "%H:%M" has 5 and takes font_width1.
    const double labelHalf = std::strlen(fmt) > 6 ? font_width2 : font_width1;
    for (const gridLine& l : lines) {
        const int x = int(l.x);
        if (!columnsDrawn) {
            line(gridColor, x, y0, x, y1);
            if (l.major)
                line(gridColorMj, x, y0, x, y1);
        }
        if (!l.major)
            continue;
        // The line helper may have left a grid colour in the pen, so it is set again for the text.
        p.setPen(Qt::black);
        label(QPointF(int(x - labelHalf), int(H - bottom_margin + font_height)), formatLocal(l.time, fmt));
        if (l.withDate)
            label(QPointF(int(x - font_width3), int(H - bottom_margin + 2 * font_height)), formatLocal(l.time, "%Y-%m-%d"));
    }
}

void myWidget::paintStrip(QPainter& p, int startX, int stopX)
{
    // The grid has to come first, because it fills the background of the strip.
    drawGrid(p, startX, stopX);
    drawChart(p, startX, stopX);
}

void myWidget::paintEvent(QPaintEvent* event)
{
    QPainter p(this);
    // A repaint that does not start at the visible part's left edge (the hover
    // overlay's columns, a strip exposed by scrolling) draws the legend, the
    // entity names and the value axis where the last wide repaint put them.
    const QRect view = visibleRegion().boundingRect();
    for (const QRect& r : event->region()) {
        // drawChart reads this clip, narrows it to the plot frame and puts it back, so the hover
        // overlay is still held to the same rectangle.
        p.setClipRect(r);
        if (!legendRender && (r.width() < 400 || r.left() > view.left()))
            stripAnchor_ = wideAnchor_;
        paintStrip(p, r.x(), r.x() + r.width());
        // Cleared after each strip, so that the next rectangle, or a paintStrip call from
        // elsewhere, does not inherit the anchor.
        stripAnchor_.reset();
        drawHover(p);
    }
}

void myWidget::resizeEvent(QResizeEvent* event)
{
    // What the last wide repaint placed is repainted in full on a new width.
    if (event->size().width() != event->oldSize().width()) {
        wideAnchor_.reset();
        legendMaxWidth_.reset();
    }
    QWidget::resizeEvent(event);
}

void myWidget::wheelEvent(QWheelEvent* event)
{
    // A wheel event that arrives while the slots of an earlier one are still running is ignored,
    // which passes it on to the parent widget.
    if (zoomLock) {
        event->ignore();
        return;
    }
    zoomLock = true;
    setHover(std::nullopt); // the chart moves under the pointer
    // With Alt held some platforms report the vertical wheel as horizontal.
    const QPoint a = event->angleDelta();
    // Turning down gives 1 and turning up gives -1: an angle of y = -120 yields 1. The horizontal
    // angle counts only when the vertical one is 0.
    const int mode = (a.y() != 0 ? a.y() : a.x()) < 0 ? 1 : -1;
    // Other modifiers, such as the keypad flag, are masked out so that the exact comparisons below
    // work. A combination such as Ctrl+Shift matches no branch: the event is accepted but nothing
    // is emitted.
    const Qt::KeyboardModifiers mods = event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
    if (mods == Qt::ControlModifier)
        emit zoomSignal(mode, int(event->position().x()));
    else if (mods == Qt::ShiftModifier || mods == Qt::AltModifier)
        emit scrollSignal(mode, 0.5);
    else if (mods == Qt::NoModifier)
        emit scrollSignal(mode, 4);
    event->accept();
    zoomLock = false;
}
