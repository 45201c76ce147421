// The chart paints its own background (it is opaque): in the colour Qt painted
// under it before, the scroll area's, for the default palette and for color-bg.
#include "chart/chartArea.h"

#include "common/settings.h"

#include <QImage>
#include <QScrollArea>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Eats the chart's paint events: what Qt paints under a chart that paints nothing.
struct noPaint : QObject {
    bool eventFilter(QObject*, QEvent* e) override { return e->type() == QEvent::Paint; }
};

} // namespace

TEST(chartBackground, theColourQtPaintedUnderTheChart)
{
    struct {
        const char* colorBg; // "" for none
        const char* window;  // a palette given to the window later, "" for none
    } cases[] = {{"", ""}, {"#FFFFFF", ""}, {"#202020", ""}, {"#80FF0000", ""}, {"", "#336699"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("color-bg '") + c.colorBg + "', window '" + c.window + "'");
        cfgReplace({});
        cfgSet("noAccessWarning", true);
        if (*c.colorBg)
            cfgSet("color-bg", std::string(c.colorBg));
        HostLists lists;
        chartArea area(lists);
        if (*c.window) {
            QPalette pal = area.palette();
            pal.setColor(QPalette::Window, QColor(c.window));
            area.setPalette(pal);
        }
        area.resize(900, 400);
        area.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&area));
        myWidget* w = area.widget;
        QWidget* view = area.scrollarea->viewport();
        ASSERT_GT(w->width(), 100);
        // Spots of the chart without grid or frame, above the plot at both
        // ends of the view (the chart is scrolled to its end).
        const int y = w->y() + 2;
        const QPoint spots[] = {view->mapTo(&area, QPoint(std::max(0, w->x()) + 2, y)),
                                view->mapTo(&area, QPoint(std::min(view->width(), w->x() + w->width()) - 3, y))};

        EXPECT_TRUE(w->testAttribute(Qt::WA_OpaquePaintEvent));
        const QImage now = area.grab().toImage();

        noPaint filter;
        w->installEventFilter(&filter);
        w->setAttribute(Qt::WA_OpaquePaintEvent, false);
        const QImage before = area.grab().toImage();
        w->removeEventFilter(&filter);

        for (const QPoint& at : spots) {
            ASSERT_TRUE(before.rect().contains(at));
            const QColor under = before.pixelColor(at);
            EXPECT_EQ(w->background.name(), under.name());
            EXPECT_EQ(w->background.alpha(), 255); // an opaque widget cannot blend
            EXPECT_EQ(now.pixelColor(at).name(), under.name());
            if (*c.colorBg || *c.window) {
                EXPECT_EQ(under.name(), QColor(*c.colorBg ? c.colorBg : c.window).name());
            }
        }
    }
    cfgReplace({});
}
