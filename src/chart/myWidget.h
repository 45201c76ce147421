#pragma once
// The chart canvas: one wide widget inside a horizontal scroll area. Grid, KPI
// lines, Gantt bars and the legend are painted for the exposed strip only.
#include "chart/timeAxis.h"
#include "kpi/hostLists.h"

#include <QColor>
#include <QFont>
#include <QPen>
#include <QRect>
#include <QWidget>
#include <map>
#include <optional>
#include <vector>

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

    // Legend state.
    std::optional<QString> legend;           // "hosts" when shown
    bool legendRender = false;               // rendering for the clipboard
    int legendWidth = 0;
    int legendHeight = 0;
    QRect legendRegion;
    bool hideGanttLabels = false;
    bool gotGantt = false;

    void calculateMargins(double scale = 1);
    void initPens();
    void resizeWidget();
    void allocate(int count) { lists.allocate(count); }
    void clearHighlight();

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

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void drawLines(QPainter& p, int host, const QString& kpi, int startX, int stopX, double P);
    void drawGantt(QPainter& p, int host, const QString& kpi, int startX, int stopX, double P);
    QPen linePen(int host, const QString& kpi, const Style& st, bool colorize);
    std::vector<QPoint> pathBuffer_;
    int colorizeCounter_ = 0;
};
