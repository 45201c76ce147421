#pragma once
// The chart canvas: one wide widget inside a horizontal scroll area. Grid, KPI
// lines, Gantt bars and the legend are painted for the exposed strip only.
#include "chart/rasterLine.h"
#include "chart/seriesPath.h"
#include "chart/timeAxis.h"
#include "kpi/hostLists.h"

#include <QColor>
#include <QFont>
#include <QPen>
#include <QRect>
#include <QStaticText>
#include <QWidget>
#include <map>
#include <optional>
#include <vector>

class QKeySequence;
class QMenu;
class QPainter;

class myWidget : public QWidget, public chartGeometry {
    Q_OBJECT
public:
    explicit myWidget(HostLists& lists, QWidget* parent = nullptr);

    HostLists& lists;

    QString timeScale;
    double conf_fontSize = 6;
    QColor gridColor{"#DDD"};
    QColor gridColorMj{"#AAA"};
    // The chart is opaque and paints its own background: the colour the
    // scroll area shows around it (the chart area sets it).
    QColor background{Qt::white};
    int64_t timeZoneDelta = 0;
    bool zoomLock = false;
    // Per host index: KPI name -> pen (the style records' own pens).
    std::vector<std::map<QString, QPen>> kpiPen;

    // Highlight state (set by the highlighting code).
    std::optional<int> highlightedKpiHost;
    std::optional<QString> highlightedKpi;
    std::optional<long> highlightedPoint;
    std::optional<int> highlightedGBI;       // series index of a multiline KPI
    std::optional<QString> highlightedEntity;
    std::optional<int> highlightedRange;     // bar index within the entity
    std::optional<double> highlightedNormVal; // last reported value (display units), for the delta

    // Legend state.
    std::optional<QString> legend;           // "hosts" when shown
    bool legendRender = false;               // rendering for the clipboard
    int legendWidth = 0;
    int legendHeight = 0;
    QRect legendRegion;
    bool hideGanttLabels = false;
    // Solid one-pixel lines are written straight into the raster image (same
    // pixels as the painter's, several times faster); off: always the painter.
    bool fastLines = true;
    bool gotGantt = false;
    // Per data provider index: its system id or file name, named on the host
    // lines of the legend and in the hover box when there is more than one.
    std::vector<QString> systemNames;

    void calculateMargins(double scale = 1);
    void initPens();
    void resizeWidget();
    void allocate(int count) { lists.allocate(count); }
    void clearHighlight();

    // ---- hints (a click near a value) ----
    void checkForHint(const QPoint& pos);
    bool scanForHint(const QPoint& pos, int host, const KpiList& kpis, ScaleMap& scales, DataMap& data);
    // Highlights a point (series index for a multiline KPI) and reports it.
    void highlightPoint(int host, const QString& kpi, long point, std::optional<int> series, bool withDelta);
    // Status line and tooltip of the highlighted point or bar; the value is remembered.
    void reportHighlighted(bool withDelta = false);
    // Host name, and ":" and the port for a service.
    QString hostText(int host) const;
    // The system of the host's provider, when more than one is connected; else empty.
    QString systemOf(int host) const;
    // A raw value of a KPI in display units with its decimals: the text and the number.
    QString valueText(const Style& st, int64_t raw, double* value = nullptr) const;

    // ---- hover values (the pointer over the plot) ----
    struct hoverValue {
        QString text;   // host, label, value and unit
        QColor color;   // of the KPI's line
        int distance;   // pixels between the pointer and the value's row
    };
    // The values near the pointer's time, nearest first, at most 12. Changes nothing.
    std::vector<hoverValue> valuesAt(const QPoint& pos) const;
    // Shown while the pointer is over the plot.
    std::optional<QPoint> hoverPos;
    // The box's rectangle for the pointer at pos, in widget coordinates.
    QRect hoverBox(const QPoint& pos, const std::vector<hoverValue>& values) const;
    void setHover(std::optional<QPoint> pos);

    // ---- value axis of the highlighted KPI ----
    struct axisLabel {
        QString text;
        int y; // row of the grid line
    };
    // The highlighted line KPI's scale values at the horizontal grid lines, bottom
    // to top; empty when nothing or a Gantt KPI is highlighted.
    std::vector<axisLabel> valueAxisLabels() const;
    // Pixel frame of the plot (its outline included); lines, bars and labels stay in it.
    QRect plotFrame() const;

    // ---- chart actions (the context menu) ----
    // The menu for a pointer at x; the caller owns it.
    QMenu* buildContextMenu(int x);
    // FROM / TO times for a pointer time t, rounded to the time scale's grid.
    QString fromTimeAt(double t);
    QString toTimeAt(double t);
    // "between '<earlier>' and '<later>'"
    static QString betweenPredicate(const QString& a, const QString& b);
    // Saves a PNG into the screenshot folder; the path, or empty on failure.
    QString saveScreenshot(const QImage& image);
    QImage visibleImage();
    QImage chartImage();
    QImage legendImage();
    // The key of "Fit time range to window".
    static QKeySequence fitTimeRangeKey();
    bool legendShown() const { return legend.has_value(); }
    void setLegendShown(bool on);

    // Local date-time <-> pixel, on top of the epoch-second mapping of chartGeometry.
    QDateTime posToDateTime(double x) const;
    double dateTimeToPos(const QDateTime& t) const;

    void drawGrid(QPainter& p, int startX, int stopX);
    void drawChart(QPainter& p, int startX, int stopX);
    void drawLegend(QPainter& p, int startX, int stopX);

    // Repaints the whole widget area [startX, stopX) into the painter.
    void paintStrip(QPainter& p, int startX, int stopX);

    void statusMessage(const QString& text, bool repaint = false) { emit statusMessage_(text, repaint); }

signals:
    void updateFromTime(QString text);
    void updateToTime(QString text);
    void zoomSignal(int mode, int x);
    void scrollSignal(int mode, double steps);
    void statusMessage_(QString text, bool repaint);
    // A click found nothing: the controller forgets its keyboard walk.
    void hintMissed();
    // Development action: the primary provider's next keep-alive fails.
    void fakeDisconnection();
    // The legend was shown or hidden from the menu.
    void legendToggled(bool shown);
    // "Fit time range to window" from the menu.
    void fitRequested();

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void drawLines(QPainter& p, int host, const QString& kpi, int startX, int stopX, double P);
    void drawGantt(QPainter& p, int host, const QString& kpi, int startX, int stopX, double P);
    bool drawFast(const QPen& pen);
    QPen linePen(int host, const QString& kpi, const Style& st, bool colorize);
    std::vector<QPoint> pathBuffer_;
    // Settled once per drawChart for all its lines.
    std::optional<rasterPolyline> lineTarget_;
    seriesColumns columns_;
    seriesPathAhead ahead_; // paths of this paint built on the helper thread
    size_t aheadIndex_ = 0;
    seriesPathParams lineParams(int host, const QString& kpi, const Style& st, int startX, int stopX, double P) const;
    long passHighlight(int host, const QString& kpi, std::optional<int> series) const;
    void planLines(int startX, int stopX, double P);
    std::map<QString, QStaticText> labelCache_; // time labels of the axis
    QFont labelFont_;
    double labelAscent_ = 0;
    bool paintColorize_ = false;
    double paintChartWidth_ = 1;
    int colorizeCounter_ = 0;
    // Left edge of the last wide strip's legend, entity names and value axis;
    // narrow repaints of widget events draw them there again (stripAnchor_).
    std::optional<int> wideAnchor_;
    std::optional<int> stripAnchor_;
    std::optional<int> anchorOf(int startX, int stopX);
    // Colour of every line and series of the last drawing (host/kpi/series).
    struct lineColor {
        int host;
        QString kpi;
        int series; // -1 for a KPI of one line
        QRgb color;
    };
    std::vector<lineColor> lineColors_;
    // The colour a line was drawn in, or fallback.
    QColor lineColorOf(int host, const QString& kpi, std::optional<int> series, const QColor& fallback) const;
    // A line's colour for text on a light background (light colours darkened).
    static QColor readableColor(const QColor& c);
    QRect legendDrawn_; // the legend box of the last drawing
    std::optional<int> legendMaxWidth_; // room the last wide drawing gave the legend
    void drawOffScale(QPainter& p, const QColor& color, double top, double bottom);
    void drawValueAxis(QPainter& p, int anchor);
    void drawHover(QPainter& p);
    QRect hoverStrip() const; // the columns the hover overlay covers
    std::vector<hoverValue> hoverValues_;
    bool scanGantt(const QPoint& pos, int host, const QString& kpi, const Style& st, const DataMap& data);
    QString ganttReport() const;
};
