// Painting speed of the chart: a 1400 x 600 viewport of 20 KPIs x 86,400 points
// (one day at one second) at the "10 minutes" and "1 second" scales, a 64-pixel
// scroll strip, and the same data painted by QCustomPlot in a widget of the same size;
// the answer to a click on that chart (the hint search over all 20 KPIs) and the
// values shown under the pointer.
#include "chart/myWidget.h"
#include "chart/scales.h"
#include "kpi/kpiDescriptions.h"
#include "dayChartData.h"
#include "widgetBench.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <cmath>
#include <memory>
#include <random>

#ifdef HAVE_QCUSTOMPLOT
#include <qcustomplot.h>
#endif

namespace {

using dayChartData::kFrom;
using dayChartData::kPoints;
constexpr int kKpis = 20;
constexpr int kViewW = 1400;
constexpr int kViewH = 600;

struct chartData {
    HostLists lists;
    std::unique_ptr<myWidget> widget;

    chartData()
    {
        using namespace dayChartData;
        lists.hosts.push_back(host());
        KpiList names;
        StyleMap styles;
        for (int k = 0; k < kKpis; ++k) {
            names << QString("kpi%1").arg(k);
            styles.set(names.back(), createStyle(kpi(k)));
        }
        lists.hostKPIsList.push_back(names);
        lists.hostKPIsStyles.push_back(styles);
        lists.allocate(1);
        lists.nkpis[0] = names;

        lists.ndata[0].set("time", seconds());
        std::mt19937 rng(1);
        for (int k = 0; k < kKpis; ++k)
            lists.ndata[0].set(names[k], wave(k, rng));
        renewMaxValues(lists, kFrom, kFrom + kPoints - 1);

        widget = std::make_unique<myWidget>(lists);
        widget->t_from = kFrom;
        widget->t_to = kFrom + kPoints - 1;
    }

    void setScale(int t_scale)
    {
        widget->t_scale = t_scale;
        widget->resizeWidget();
        widget->resize(widget->width(), kViewH);
    }

    // Paints the widget's strip [x, x + w) into an image of the viewport. No
    // fill before it: the widget is opaque and paints its own background (Qt
    // paints nothing under an opaque widget), as QCustomPlot paints its own.
    void paint(QImage& img, int scrollX, int x, int w)
    {
        QPainter p(&img);
        p.translate(-scrollX, 0);
        p.setClipRect(x, 0, w, kViewH);
        widget->paintStrip(p, x, x + w);
    }
};

chartData& data()
{
    static chartData d;
    return d;
}

void fullRepaint(benchmark::State& state, int t_scale)
{
    chartData& d = data();
    d.setScale(t_scale);
    QImage img(kViewW, kViewH, QImage::Format_ARGB32_Premultiplied);
    const int scrollX = std::max(0, d.widget->width() / 2 - kViewW / 2);
    for (auto _ : state) {
        d.paint(img, scrollX, scrollX, kViewW);
        benchmark::DoNotOptimize(img.bits());
    }
    state.counters["widget_px"] = d.widget->width();
}

void scrollStrip(benchmark::State& state, int t_scale)
{
    chartData& d = data();
    d.setScale(t_scale);
    QImage img(kViewW, kViewH, QImage::Format_ARGB32_Premultiplied);
    int scrollX = std::max(0, d.widget->width() / 2 - kViewW / 2);
    for (auto _ : state) {
        scrollX += 64;
        if (scrollX + kViewW > d.widget->width())
            scrollX = 0;
        d.paint(img, scrollX, scrollX + kViewW - 64, 64);
        benchmark::DoNotOptimize(img.bits());
    }
}

// A click on the chart: the search over all 20 KPIs. The pointer lies above
// every line, so each KPI is searched to its end (the slowest answer).
void hintSearch(benchmark::State& state, int t_scale)
{
    chartData& d = data();
    d.setScale(t_scale);
    QImage img(kViewW, kViewH, QImage::Format_ARGB32_Premultiplied);
    const int scrollX = std::max(0, d.widget->width() / 2 - kViewW / 2);
    d.paint(img, scrollX, scrollX, kViewW); // lays out the plot
    const QPoint pos(scrollX + kViewW / 2 + 3, 2);
    for (auto _ : state)
        d.widget->checkForHint(pos);
}

// The pointer over that chart: the values of all 20 KPIs at its time (the
// search of a click, done for every KPI, and the nearest 12 kept).
void hoverValues(benchmark::State& state, int t_scale)
{
    chartData& d = data();
    d.setScale(t_scale);
    QImage img(kViewW, kViewH, QImage::Format_ARGB32_Premultiplied);
    const int scrollX = std::max(0, d.widget->width() / 2 - kViewW / 2);
    d.paint(img, scrollX, scrollX, kViewW);
    const QPoint pos(scrollX + kViewW / 2 + 3, kViewH / 2);
    for (auto _ : state)
        benchmark::DoNotOptimize(d.widget->valuesAt(pos));
}

void BM_chart_full_10min(benchmark::State& s) { fullRepaint(s, 600); }
void BM_chart_full_1sec(benchmark::State& s) { fullRepaint(s, 1); }
void BM_chart_strip64_10min(benchmark::State& s) { scrollStrip(s, 600); }
void BM_chart_strip64_1sec(benchmark::State& s) { scrollStrip(s, 1); }
BENCHMARK(BM_chart_full_10min)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_chart_full_1sec)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_chart_strip64_10min)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_chart_strip64_1sec)->Unit(benchmark::kMillisecond);
void BM_hint_search_10min(benchmark::State& s) { hintSearch(s, 600); }
void BM_hint_search_1sec(benchmark::State& s) { hintSearch(s, 1); }
BENCHMARK(BM_hint_search_10min)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_hint_search_1sec)->Unit(benchmark::kMicrosecond);
void BM_hover_values_10min(benchmark::State& s) { hoverValues(s, 600); }
void BM_hover_values_1sec(benchmark::State& s) { hoverValues(s, 1); }
BENCHMARK(BM_hover_values_10min)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_hover_values_1sec)->Unit(benchmark::kMicrosecond);

#ifdef HAVE_QCUSTOMPLOT
// QCustomPlot with the same 20 series, the visible range matching the chart's
// viewport at the given scale (16 pixels per scale step). Antialiasing is off,
// as in the chart.
void qcpRepaint(benchmark::State& state, int t_scale)
{
    chartData& d = data();
    QCustomPlot plot;
    plot.resize(kViewW, kViewH);
    plot.setNotAntialiasedElements(QCP::aeAll);
    const TimeArray& t = *d.lists.ndata[0].time("time");
    QVector<double> keys(int(t.size()));
    for (size_t i = 0; i < t.size(); ++i)
        keys[int(i)] = t[i];
    double yMax = 0;
    for (int k = 0; k < kKpis; ++k) {
        const KpiArray& v = *d.lists.ndata[0].values(QString("kpi%1").arg(k));
        QVector<double> vals(int(v.size()));
        for (size_t i = 0; i < v.size(); ++i) {
            vals[int(i)] = double(v[i]);
            yMax = std::max(yMax, vals[int(i)]);
        }
        QCPGraph* g = plot.addGraph();
        g->setPen(QPen(QColor(dayChartData::color(k))));
        g->setData(keys, vals, true);
    }
    const double visible = double(kViewW) / 16 * t_scale;
    const double mid = kFrom + kPoints / 2.0;
    plot.xAxis->setRange(std::max(kFrom, mid - visible / 2), std::min(kFrom + kPoints, mid + visible / 2));
    plot.yAxis->setRange(0, yMax);
    QImage img(kViewW, kViewH, QImage::Format_ARGB32_Premultiplied);
    // toPainter fills the plot's background itself (white by default): no
    // fill of ours before it, one fill on each side.
    for (auto _ : state) {
        QCPPainter p(&img);
        plot.toPainter(&p, kViewW, kViewH);
        benchmark::DoNotOptimize(img.bits());
    }
}
void BM_qcustomplot_full_10min(benchmark::State& s) { qcpRepaint(s, 600); }
void BM_qcustomplot_full_1sec(benchmark::State& s) { qcpRepaint(s, 1); }
BENCHMARK(BM_qcustomplot_full_10min)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_qcustomplot_full_1sec)->Unit(benchmark::kMillisecond);
#endif

} // namespace

int main(int argc, char** argv)
{
    return runWidgetBenchmarks(argc, argv);
}
