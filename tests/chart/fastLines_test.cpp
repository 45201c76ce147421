// Lines written straight into the raster image against the painter's own
// drawing: random polylines, and whole charts (the benchmark's day of 20 KPIs,
// lines with -1 gaps, async and multiline series) at both ends of the scales.
#include "chart/myWidget.h"
#include "chart/rasterLine.h"
#include "chart/scales.h"
#include "chart/seriesPath.h"

#include "dayChartData.h"
#include "kpi/kpiDescriptions.h"

#include <QImage>
#include <QPainter>
#include <gtest/gtest.h>
#include <cmath>
#include <random>

TEST(rasterPolyline, samePixelsAsThePainter)
{
    std::mt19937 rng(11);
    int drawn = 0;
    for (int trial = 0; trial < 3000; ++trial) {
        const int W = 60, H = 50;
        QImage a(W, H, QImage::Format_RGB32), b(W, H, QImage::Format_RGB32);
        a.fill(Qt::white);
        b.fill(Qt::white);
        std::vector<QPoint> pts;
        const int n = 2 + int(rng() % 7);
        const int mode = trial % 3;
        for (int i = 0; i < n; ++i) {
            if (mode == 0) // anywhere, also outside the image
                pts.emplace_back(int(rng() % 90) - 15, int(rng() % 80) - 15);
            else if (mode == 1) // short zig-zags
                pts.emplace_back(int(rng() % 7) + 20, int(rng() % 7) + 20);
            else // chart-like: x never decreases
                pts.emplace_back(pts.empty() ? int(rng() % 20) - 5 : pts.back().x() + int(rng() % 3),
                                 int(rng() % 50));
        }
        const bool square = rng() % 2;
        const int tx = int(rng() % 7) - 3, ty = int(rng() % 5) - 2;
        const QRect clip(int(rng() % 10), int(rng() % 10), 30 + int(rng() % 30), 30 + int(rng() % 20));
        QPen pen(QColor("#0A0"), 0);
        pen.setCapStyle(square ? Qt::SquareCap : Qt::FlatCap);
        auto paint = [&](QImage& img, bool fast) {
            QPainter p(&img);
            p.translate(tx, ty);
            p.setClipRect(clip.translated(-tx, -ty));
            p.setPen(pen);
            if (!fast) {
                p.drawPolyline(pts.data(), n);
                return true;
            }
            rasterPolyline r = rasterPolyline::forPainter(p);
            return r.ok() && r.draw(pts.data(), n, square);
        };
        paint(a, false);
        if (!paint(b, true))
            continue; // left to the painter
        ++drawn;
        ASSERT_EQ(a, b) << "trial " << trial;
    }
    EXPECT_GT(drawn, 1500);

    // Not for the painter's other cases: dashes, wide pens, antialiasing.
    QImage img(10, 10, QImage::Format_RGB32);
    QPainter p(&img);
    p.setPen(QPen(Qt::black, 0, Qt::DashLine));
    EXPECT_FALSE(rasterPolyline::forPainter(p).ok());
    p.setPen(QPen(Qt::black, 2));
    EXPECT_FALSE(rasterPolyline::forPainter(p).ok());
    p.setPen(QPen(Qt::black, 0));
    EXPECT_TRUE(rasterPolyline::forPainter(p).ok());
    p.setRenderHint(QPainter::Antialiasing);
    EXPECT_FALSE(rasterPolyline::forPainter(p).ok());
}

// Single lines (the grid, the frame, the axis) as QPainter::drawLine draws
// them: axis-parallel and slanted, partly outside the image or the clip, far
// outside it, pens of width 0 and 1, square and flat caps.
TEST(rasterPolyline, drawLineSameAsThePainter)
{
    std::mt19937 rng(5);
    const int W = 60, H = 50;
    auto coord = [&](int range) { return int(rng() % unsigned(range)) - range / 4; };
    for (int trial = 0; trial < 3000; ++trial) {
        QPoint a(coord(90), coord(80)), b;
        switch (trial % 4) {
        case 0: b = QPoint(a.x(), coord(80)); break;            // vertical
        case 1: b = QPoint(coord(90), a.y()); break;            // horizontal
        case 2: b = QPoint(coord(90), coord(80)); break;        // any
        default: b = QPoint(a.x() + (trial % 8 < 4 ? 200000 : -200000), a.y()); // far beyond the device
        }
        const int width = int(rng() % 2);
        const bool square = rng() % 2;
        const int tx = int(rng() % 7) - 3, ty = int(rng() % 5) - 2;
        const QRect clip(int(rng() % 10), int(rng() % 10), 30 + int(rng() % 30), 30 + int(rng() % 20));
        QPen pen(QColor("#888"), width);
        pen.setCapStyle(square ? Qt::SquareCap : Qt::FlatCap);
        QImage want(W, H, QImage::Format_ARGB32_Premultiplied), got(W, H, QImage::Format_ARGB32_Premultiplied);
        want.fill(Qt::white);
        got.fill(Qt::white);
        bool drawn = false;
        for (QImage* img : {&want, &got}) {
            QPainter p(img);
            p.translate(tx, ty);
            p.setClipRect(clip.translated(-tx, -ty));
            p.setPen(pen);
            if (img == &want) {
                p.drawLine(a, b);
                continue;
            }
            rasterPolyline r = rasterPolyline::forPainter(p);
            ASSERT_TRUE(r.ok());
            drawn = r.drawLine(a, b, square);
        }
        ASSERT_EQ(drawn, a != b) << "trial " << trial;
        if (drawn) {
            ASSERT_EQ(want, got) << "trial " << trial << ": " << a.x() << "," << a.y() << " " << b.x() << "," << b.y();
        }
    }
}

// Rectangles and vertical lines written row by row (a band of equal rows
// copied from its first): the pixels of fillRect and drawLine in their order,
// with gaps between the rectangles, overlaps, the clip and a translation.
TEST(rasterPolyline, fillRowsSameAsThePainter)
{
    std::mt19937 rng(7);
    const int W = 60, H = 50;
    const QRgb palette[] = {qRgb(255, 0, 0), qRgb(0, 160, 0), qRgb(0, 0, 255), qRgb(136, 136, 136)};
    for (int trial = 0; trial < 2000; ++trial) {
        std::vector<rasterPolyline::rect> rects(rng() % 5);
        for (auto& r : rects) {
            r.left = int(rng() % 70) - 5;
            r.top = int(rng() % 60) - 5;
            r.right = r.left + int(rng() % 30) - 2; // sometimes empty
            r.bottom = r.top + (trial % 3 ? int(rng() % 4) : int(rng() % 40));
            r.color = palette[rng() % 4];
        }
        std::vector<int> xs(rng() % 8);
        std::vector<QRgb> colors;
        for (int& x : xs) {
            x = int(rng() % 70) - 5;
            colors.push_back(palette[rng() % 4]);
        }
        int y0 = int(rng() % 60) - 5, y1 = int(rng() % 60) - 5;
        if (y0 == y1)
            ++y1;
        const int tx = int(rng() % 7) - 3, ty = int(rng() % 5) - 2;
        const QRect clip(int(rng() % 10), int(rng() % 10), 30 + int(rng() % 30), 30 + int(rng() % 20));
        QImage want(W, H, QImage::Format_ARGB32_Premultiplied), got(W, H, QImage::Format_ARGB32_Premultiplied);
        want.fill(Qt::white);
        got.fill(Qt::white);
        for (QImage* img : {&want, &got}) {
            QPainter p(img);
            p.translate(tx, ty);
            p.setClipRect(clip.translated(-tx, -ty));
            if (img == &got) {
                rasterPolyline r = rasterPolyline::forTarget(p);
                ASSERT_TRUE(r.fillRows(rects.data(), int(rects.size()), xs.data(), colors.data(), int(xs.size()), y0, y1));
                continue;
            }
            for (const auto& r : rects)
                if (r.left <= r.right && r.top <= r.bottom) // an empty one is nothing
                    p.fillRect(QRect(QPoint(r.left, r.top), QPoint(r.right, r.bottom)), QColor(r.color));
            for (size_t k = 0; k < xs.size(); ++k) {
                p.setPen(QPen(QColor(colors[k]), 0));
                p.drawLine(xs[k], y0, xs[k], y1);
            }
        }
        ASSERT_EQ(want, got) << "trial " << trial;
    }
}

namespace {

using dayChartData::kFrom;
using dayChartData::kPoints;
// The images' colour before painting: the chart (opaque) paints over all of it
// inside its strip, nothing outside.
const QRgb kUnpainted = qRgb(1, 2, 3);

// Pixels of the image inside (or outside) the rectangle still unpainted.
int unpainted(const QImage& img, const QRect& r, bool inside)
{
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += r.contains(x, y) == inside && img.pixel(x, y) == kUnpainted;
    return n;
}

// The benchmark's data (20 KPIs over a day at one second) plus a line with -1
// gaps, a dashed line, a multiline KPI and an async multiline KPI.
struct dayChart {
    HostLists lists;
    std::unique_ptr<myWidget> widget;

    dayChart()
    {
        using namespace dayChartData;
        lists.hosts.push_back(host());
        KpiList names;
        StyleMap styles;
        for (int k = 0; k < 22; ++k) {
            names << QString("kpi%1").arg(k);
            styles.set(names.back(), createStyle(kpi(k, k == 21 ? "dashed" : "solid")));
        }
        for (const char* ml : {"cs-ml", "cs-as"}) {
            KpiDefinition def{{"name", QString(ml).mid(3)}, {"type", "service"}, {"subtype", "multiline"},
                              {"label", ml}, {"splitby", "app"}};
            if (QString(ml) == "cs-as")
                def["async"] = true;
            else
                def["multicolor"] = true;
            styles.set(ml, createStyle(def, true, QString(ml) + ".yaml"));
            names << ml;
        }
        lists.hostKPIsList.push_back(names);
        lists.hostKPIsStyles.push_back(styles);
        lists.allocate(1);
        lists.nkpis[0] = names;

        const TimeArray t = seconds();
        lists.ndata[0].set("time", t);
        lists.ndata[0].set(getTimeKey(styles, "cs-ml"), t);
        lists.ndata[0].set(getTimeKey(styles, "cs-as"), t);
        std::mt19937 rng(1);
        for (int k = 0; k < 22; ++k) {
            KpiArray v = wave(k, rng);
            if (k == 20)
                for (int i = 0; i < kPoints; ++i)
                    if ((i / 300) % 7 == 3 || i % 997 == 0)
                        v[size_t(i)] = -1; // gaps on the axis line
            lists.ndata[0].set(names[k], std::move(v));
        }
        MultilineData ml, as;
        for (int s = 0; s < 3; ++s) {
            ml.push_back({QString("app%1").arg(s), wave(30 + s, rng)});
            KpiArray v = wave(40 + s, rng);
            for (int i = 0; i < kPoints; ++i)
                if ((i / 50) % (3 + s) == 1)
                    v[size_t(i)] = -1; // left out of an async line
            as.push_back({QString("app%1").arg(s), std::move(v)});
        }
        lists.ndata[0].set("cs-ml", ml);
        lists.ndata[0].set("cs-as", as);
        renewMaxValues(lists, kFrom, kFrom + kPoints - 1);

        widget = std::make_unique<myWidget>(lists);
        widget->t_from = kFrom;
        widget->t_to = kFrom + kPoints - 1;
        widget->background = QColor("#EFEFEF"); // the scroll area's by default
    }

    QImage paint(int t_scale, int scrollX, int x, int w, bool fast)
    {
        widget->t_scale = t_scale;
        widget->resizeWidget();
        widget->resize(widget->width(), 600);
        widget->fastLines = fast;
        QImage img(1400, 600, QImage::Format_ARGB32_Premultiplied);
        img.fill(kUnpainted);
        QPainter p(&img);
        p.translate(-scrollX, 0);
        p.setClipRect(x, 0, w, 600);
        widget->paintStrip(p, x, x + w);
        return img;
    }
};

} // namespace

TEST(fastLines, chartsMatchThePainterPixelForPixel)
{
    dayChart c;
    for (int t_scale : {600, 60, 10, 1}) {
        c.widget->t_scale = t_scale;
        c.widget->resizeWidget();
        const int width = c.widget->width();
        // middle, both ends (the end of the data lies in the strip), a scroll strip
        const int mid = std::max(0, width / 2 - 700);
        struct {
            int scrollX, x, w;
        } strips[] = {{mid, mid, 1400}, {0, 0, 1400}, {std::max(0, width - 1400), std::max(0, width - 1400), 1400},
                      {mid, mid + 1400 - 64, 64}};
        for (const auto& s : strips) {
            const QImage fast = c.paint(t_scale, s.scrollX, s.x, s.w, true);
            ASSERT_EQ(fast, c.paint(t_scale, s.scrollX, s.x, s.w, false)) << "scale " << t_scale << " at " << s.x;
            // the whole strip painted (background included), nothing beside it
            const QRect strip(s.x - s.scrollX, 0, s.w, 600);
            ASSERT_EQ(unpainted(fast, strip, true), 0) << "scale " << t_scale << " at " << s.x;
            ASSERT_EQ(unpainted(fast, strip, false), 1400 * 600 - strip.width() * 600);
            EXPECT_EQ(fast.pixel(strip.left() + 2, 2), c.widget->background.rgb()) << "above the plot";
        }
    }

    // Highlighted line (twice as wide, left to the painter) and the widget's
    // own paint path (redirected into the image).
    c.widget->highlightedKpiHost = 0;
    c.widget->highlightedKpi = "kpi3";
    c.widget->highlightedPoint = 40000;
    c.widget->t_scale = 10;
    c.widget->resizeWidget();
    c.widget->resize(c.widget->width(), 600);
    auto render = [&](bool fast) {
        c.widget->fastLines = fast;
        QImage img(1400, 600, QImage::Format_ARGB32_Premultiplied);
        img.fill(kUnpainted);
        c.widget->render(&img, QPoint(), QRegion(3000, 0, 1400, 600));
        return img;
    };
    const QImage rendered = render(true);
    EXPECT_EQ(rendered, render(false));
    EXPECT_EQ(unpainted(rendered, rendered.rect(), true), 0) << "an opaque widget paints all of its area";
}

// Paths built on the helper thread: each one as buildSeriesPath builds it,
// whoever gets to it first; a series whose inputs differ from its job, or one
// past the jobs, is left to the caller; a batch can be dropped half taken.
TEST(seriesPathAhead, sameAsBuildingHereAndOnlyForItsInputs)
{
    const size_t n = 20000;
    std::vector<double> t(n);
    std::vector<std::vector<int64_t>> values(6, std::vector<int64_t>(n));
    for (size_t i = 0; i < n; ++i) {
        t[i] = 1000 + double(i);
        for (size_t s = 0; s < values.size(); ++s)
            values[s][i] = i % 911 == s ? -1 : int64_t(500 + 400 * std::sin(double(i) / (300 + 40 * s)));
    }
    seriesPathParams p;
    p.xScale = 16.0 / 60;
    p.origin = 1000;
    p.startX = 200;
    p.stopX = 1600;
    p.H = 600;
    p.bottom_margin = 40;
    p.yScale = 0.5;
    std::vector<seriesPathAhead::job> jobs;
    for (size_t s = 0; s < values.size(); ++s) {
        seriesPathParams q = p;
        q.async = s == 2;
        q.highlighted = s == 3 ? 5000 : -1;
        jobs.push_back({t.data(), values[s].data(), n, q});
    }
    for (int round = 0; round < 20; ++round) {
        seriesPathAhead ahead;
        ahead.start(jobs);
        seriesColumns columns;
        const size_t taken = round % 2 ? jobs.size() : 3; // even rounds drop the rest
        for (size_t k = 0; k < taken; ++k) {
            std::vector<QPoint> got, want;
            seriesPathResult r, w = buildSeriesPath(jobs[k].t, jobs[k].v, n, jobs[k].p, want);
            seriesPathAhead::job other = jobs[k];
            other.p.stopX += 1;
            ASSERT_FALSE(ahead.take(k, other, got, r, &columns));
            ASSERT_TRUE(ahead.take(k, jobs[k], got, r, &columns));
            EXPECT_EQ(got, want) << "series " << k;
            EXPECT_EQ(r.highlight, w.highlight);
            EXPECT_EQ(r.reduced, w.reduced);
        }
        std::vector<QPoint> out;
        seriesPathResult r;
        EXPECT_FALSE(ahead.take(jobs.size(), jobs[0], out, r, &columns));
        ahead.finish();
        EXPECT_FALSE(ahead.take(0, jobs[0], out, r, &columns)) << "nothing after finish";
    }
}
