// The chart controller: time fields, KPI switching with modifiers, autorefresh,
// the threshold rule, reconnects and zoom, on the dummy provider.
#include "chart/chartArea.h"
#include "chart/timeFields.h"
#include "chartTestUtil.h"

#include "common/exceptions.h"
#include "common/settings.h"
#include "kpi/dpDummy.h"
#include "kpi/kpiDescriptions.h"

#include <QComboBox>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTimer>
#include <QTest>
#include <gtest/gtest.h>
#include <ctime>

namespace {

// Gives local time, matching localEpoch, and drops fractions of a second.
QString fmt(double epoch)
{
    return QDateTime::fromSecsSinceEpoch(qint64(epoch)).toString("yyyy-MM-dd HH:mm:ss");
}

// A provider that fails with a connection error a given number of times and
// advances the controller's fake clock by a given duration per request.
class scriptedProvider : public dataProvider {
    Q_OBJECT
public:
    // Counts down with each failing request, so a value of 1 means that the next request fails and
    // the one after it succeeds.
    int failures = 0;
    int requests = 0;
    int reconnects = 0;
    // Points to the fixture's time; while it is null, requests take no time at all.
    double* clock = nullptr;
    double duration = 0;
    // Cleared by a failed request and set again by reconnect(), so the connection state follows
    // the scripted failures.
    bool up = true;

    // The lists are parallel: entry 0 of hosts, kpis and styles all describe the single host,
    // which carries the provider index dpi.
    InitHostsResult initHosts(int dpi) override
    {
        InitHostsResult r;
        r.hosts.push_back(HostEntry{"srv", "", dpi});
        r.kpis.push_back({"cpu"});
        StyleMap m;
        m.set("cpu", createStyle(KpiDefinition{{"name", "cpu"}, {"type", "host"}, {"group", "cpu"},
                                               {"sUnit", "%"}, {"dUnit", "%"}}));
        r.styles.push_back(m);
        return r;
    }
    void getData(const HostEntry&, const FromTo&, KpiList& kpis, DataMap& data, StyleMap&, QWidget*) override
    {
        ++requests;
        // The time passes before the possible failure, so a request that throws also costs its
        // duration.
        if (clock)
            *clock += duration;
        if (failures > 0) {
            --failures;
            up = false;
            throw dbException("connection reset", dbException::CONN);
        }
        data.set("time", TimeArray{1, 2});
        // Each KPI array has as many values as the time array, two here, since values are matched
        // to times by position.
        for (const QString& k : kpis)
            data.set(k, KpiArray{1, 2});
    }
    void close() override {}
    // Invokable by name, like reconnect(), because neither method overrides one of dataProvider
    // here.
    Q_INVOKABLE bool isConnected() { return up; }
    Q_INVOKABLE void reconnect()
    {
        ++reconnects;
        up = true;
    }
};

struct controllerFixture : ::testing::Test {
    // The chart area works on this object and not on a copy, so the tests read results straight
    // from it. It is declared before area and therefore destroyed after it.
    HostLists lists;
    std::unique_ptr<chartArea> area;
    // A fixed moment, 14:25 local time, that moves only when a test or a provider changes it.
    double now = localEpoch(2024, 4, 10, 14, 25);
    std::vector<QString> messages;

    void SetUp() override
    {
        // Settings are global to the process, so they are emptied before each test and again in
        // TearDown.
        cfgReplace({});
        cfgSet("noAccessWarning", true);
        area = std::make_unique<chartArea>(lists);
        // The lambda reads the member on each call, so advancing now also advances the
        // controller's time.
        area->clock = [this] { return now; };
        area->fromEdit->setText(fmt(now - 12 * 3600)); // the field started from the real clock
        // Message titles are collected instead of shown, as a real modal box would block the test
        // run.
        area->messageBox = [this](const QString& t, const QString&) { messages.push_back(t); };
        // Agrees to reconnect by default; a test for the refusal replaces this function.
        area->askReconnect = [](const QString&) { return true; };
        area->resize(1000, 400);
        area->show();
    }
    void TearDown() override { cfgReplace({}); }

    void attachDummy()
    {
        auto* dp = new dpDummy;
        // The dummy gets the same fixed time as the controller, so its data lies within the
        // requested range.
        dp->now = [this] { return int64_t(now); };
        // appendDP registers the provider and returns what initDP needs to address it, so the
        // order is fixed.
        area->initDP(area->appendDP(dp));
    }
};

} // namespace

TEST(timeFields, readingAndCompletion)
{
    const double now = localEpoch(2024, 4, 10, 14, 25);
    auto r = readTimeFields("-6", "", now, 0);
    ASSERT_TRUE(r.ok);
    // Six hours before 14:25 is 08:25, and the start is then cut to the full hour, 08:00.
    EXPECT_EQ(fmt(r.from), "2024-04-10 08:00:00");
    EXPECT_EQ(r.fromText, "-6");
    EXPECT_DOUBLE_EQ(r.to, now);

    // A relative start is accepted only with an empty end field.
    EXPECT_TRUE(readTimeFields("-6", "2024-04-10 12:00:00", now, 0).fromError) << "-6 with a to time";
    EXPECT_TRUE(readTimeFields("-x", "", now, 0).fromError);

    // The same date in both fields covers the whole day: the start is completed to 00:00:00 and
    // the end to 23:59:59. Blanks around the text are dropped.
    r = readTimeFields(" 2023-09-03 ", "2023-09-03", now, 0);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.fromText, "2023-09-03 00:00:00");
    EXPECT_EQ(r.toText, "2023-09-03 23:59:59");
    EXPECT_EQ(fmt(r.to), "2023-09-03 23:59:59");

    struct {
        const char* in;
        const char* out;
    } completions[] = {{"2023-09-03 12", "2023-09-03 12:00:00"}, {"2023-09-03 12:30", "2023-09-03 12:30:00"},
                       {"2023-09-03 12:30:15", "2023-09-03 12:30:15"}, {"2023-9", "2023-9"}};
    // Text that is not yet a full date, such as "2023-9", comes back unchanged and is left for the
    // reader to reject.
    for (auto& c : completions)
        EXPECT_EQ(completeDateTime(c.in), c.out);
    // The shape is right but there is no month 13, so the values are checked as well as the
    // pattern.
    EXPECT_TRUE(readTimeFields("2023-13-03", "", now, 0).fromError);
    EXPECT_TRUE(readTimeFields("2023-09-03", "2023-09-0", now, 0).toError);
}

TEST_F(controllerFixture, timeFieldsColoursEscapeAndSyntaxError)
{
    // The spy records from its creation on, so it has to exist before the call whose signal is
    // checked.
    QSignalSpy status(area.get(), &chartArea::statusMessage_);
    area->fromEdit->setText("-6");
    area->toEdit->setText("2024-04-10");
    EXPECT_FALSE(area->understandTimes());
    EXPECT_EQ(area->fromEdit->styleSheet(), "color: red;");
    EXPECT_EQ(status.last().at(0).toString(), "datetime syntax error");

    area->toEdit->setText("");
    ASSERT_TRUE(area->understandTimes());
    EXPECT_EQ(area->fromEdit->styleSheet(), "color: black;");
    // The parsed start reaches the widget, cut to the hour as in the test above.
    EXPECT_EQ(fmt(*area->widget->t_from), "2024-04-10 08:00:00");

    area->fromEdit->setText("garbage");
    QTest::keyClick(area->fromEdit, Qt::Key_Escape);
    // Escape brings back the last text that was understood, not the one typed before the garbage
    // was rejected.
    EXPECT_EQ(area->fromEdit->text(), "-6");
}

TEST_F(controllerFixture, toBeforeFromIsReportedAndKeepsTheLastChart)
{
    attachDummy();
    area->toggleKpi(0, "cpu", Qt::NoModifier);
    // Copies of the values, not the optionals' addresses, so the comparison after the failed
    // reload is against the old state.
    const double from = *area->widget->t_from, to = *area->widget->t_to;
    const int width = area->widget->width();
    ASSERT_GT(width, 0);

    QSignalSpy errors(area.get(), &chartArea::statusError_);
    area->fromEdit->setText("2024-04-10 12:00:00");
    area->toEdit->setText("2024-04-10 10:00");
    area->reloadChart();
    // last() on an empty spy is invalid, so the count is asserted first.
    ASSERT_EQ(errors.count(), 1);
    EXPECT_EQ(errors.last().at(0).toString(), "The \"to\" time is earlier than \"from\", the chart is not reloaded");
    EXPECT_EQ(area->toEdit->styleSheet(), "color: red;");
    EXPECT_EQ(*area->widget->t_from, from);
    EXPECT_EQ(*area->widget->t_to, to);
    EXPECT_EQ(area->widget->width(), width);
    // The loaded data must stay too, otherwise the old time range would be shown with nothing in
    // it.
    EXPECT_TRUE(lists.ndata[0].values("cpu"));

    // a "from" in the future with "to" up to now is the same mistake
    area->fromEdit->setText("2024-04-11");
    area->toEdit->setText("");
    EXPECT_FALSE(area->understandTimes());
    // The spy is cumulative: one error from the reload and one from this call.
    EXPECT_EQ(errors.count(), 2);
}

TEST_F(controllerFixture, dummyProviderTickingAndModifiers)
{
    QSignalSpy hostsUpdated(area.get(), &chartArea::hostsUpdated);
    attachDummy();
    // The dummy brings one host row, index 0, and two service rows, 1 and 2; the modifier checks
    // below rely on this split.
    ASSERT_EQ(lists.size(), 3);
    EXPECT_EQ(hostsUpdated.count(), 1);
    EXPECT_EQ(lists.hosts[0].host, "dummy1");

    QSignalSpy toggled(area.get(), &chartArea::kpiToggled);
    area->toggleKpi(0, "cpu", Qt::NoModifier);
    EXPECT_EQ(lists.nkpis[0], KpiList{"cpu"});
    ASSERT_TRUE(lists.ndata[0].values("cpu"));
    EXPECT_EQ(lists.nscales[0].get("cpu")->label, "10 / 100");
    EXPECT_EQ(toggled.count(), 1);

    // Alt alone: enabled without loading; a later plain click elsewhere loads it too.
    area->toggleKpi(1, "indexserverMemUsed", Qt::AltModifier);
    EXPECT_TRUE(lists.nkpis[1].contains("indexserverMemUsed"));
    EXPECT_FALSE(lists.ndata[1].contains("indexserverMemUsed"));
    area->toggleKpi(2, "cpu", Qt::NoModifier);
    // The click was on row 2, but the reload covers everything enabled and still without data,
    // including the KPI of row 1.
    EXPECT_TRUE(lists.ndata[1].contains("indexserverMemUsed"));
    EXPECT_TRUE(lists.ndata[2].contains("cpu"));

    // Ctrl+Shift on a service: every service row.
    area->toggleKpi(1, "cpu", Qt::ControlModifier | Qt::ShiftModifier);
    // Row 1 is the clicked one and decides the direction: cpu was off there, so it is switched on,
    // although row 2 already had it.
    EXPECT_TRUE(lists.nkpis[1].contains("cpu"));
    EXPECT_TRUE(lists.ndata[1].contains("cpu"));
    // Ctrl on an enabled KPI removes it from every affected row that has it.
    area->toggleKpi(2, "cpu", Qt::ControlModifier | Qt::ShiftModifier);
    // Now the clicked row 2 has cpu, so the same modifiers remove it, from the selection and from
    // the loaded data.
    EXPECT_FALSE(lists.nkpis[1].contains("cpu"));
    EXPECT_FALSE(lists.nkpis[2].contains("cpu"));
    EXPECT_FALSE(lists.ndata[2].contains("cpu"));
    EXPECT_EQ(lists.nkpis[0], KpiList{"cpu"}) << "host rows are not service rows";

    // A second dummy is a secondary provider and adds its hosts; a new primary
    // one after cleanDPs starts over.
    attachDummy();
    // The second provider appends its three rows after the first, so row 3 is its first one and
    // has provider index 1.
    EXPECT_EQ(lists.size(), 6);
    EXPECT_EQ(lists.hosts[3].dpi, 1);
    area->cleanDPs();
    attachDummy();
    EXPECT_EQ(lists.size(), 3);
    EXPECT_TRUE(lists.nkpis[0].isEmpty());
}

TEST_F(controllerFixture, savedSelectionAndReloadScrollsToTheRightEnd)
{
    auto* dp = new dpDummy;
    dp->now = [this] { return int64_t(now); };
    // Saved KPIs are keyed by "host:port". The unknown name is dropped and the rest keep their
    // saved order.
    std::map<QString, QStringList> saved{{"dummy1:30040", {"indexserverMemUsed", "nosuch", "cpu"}}};
    area->initDP(area->appendDP(dp), saved);
    EXPECT_EQ(lists.nkpis[1], (KpiList{"indexserverMemUsed", "cpu"}));
    EXPECT_TRUE(lists.ndata[1].empty()) << "no data loaded by initDP";

    area->fromEdit->setText("-12");
    area->reloadChart();
    EXPECT_TRUE(lists.ndata[1].contains("cpu"));
    QScrollBar* bar = area->scrollarea->horizontalScrollBar();
    // After a reload the view stands at the newest data.
    EXPECT_EQ(bar->value(), bar->maximum());
}

TEST_F(controllerFixture, autorefreshThresholdSwitchesItOff)
{
    auto* dp = new scriptedProvider;
    dp->clock = &now;
    // Each request moves the controller's clock by 45 seconds, which makes the reload look slow
    // without any waiting.
    dp->duration = 45;
    area->initDP(area->appendDP(dp));
    // Set directly instead of through toggleKpi, so that no request runs and the clock does not
    // move before the refresh under test.
    lists.nkpis[0] = KpiList{"cpu"};
    cfgSet("autorefreshThreshold", 30);
    // Choosing an interval in the combo box is what arms the timer.
    area->refreshCB->setCurrentText("30 seconds");
    ASSERT_TRUE(area->timer);
    EXPECT_EQ(area->status, "autorefresh");

    QSignalSpy status(area.get(), &chartArea::statusMessage_);
    // Called directly in place of waiting 30 seconds. One request takes 45 seconds, above the
    // threshold of 30, so autorefresh ends.
    area->refreshTimer();
    EXPECT_EQ(area->refreshCB->currentText(), "none");
    EXPECT_FALSE(area->timer);
    QStringList texts;
    // A refresh may send several messages, so all are collected instead of looking at the last
    // one.
    for (const auto& s : status)
        texts << s.at(0).toString();
    EXPECT_TRUE(texts.contains("Stopping autorefresh as last refresh took too long 45.000 > autorefreshThreshold = 30"))
        << texts.join('|').toStdString();
    // Switching the combo box to "none" must not send its usual text here, which would replace the
    // reason in the status bar.
    EXPECT_FALSE(texts.contains("Autorefresh disabled."));
    EXPECT_EQ(area->status, "idle");

    // Without the threshold the timer is re-armed after the reload.
    cfgSet("autorefreshThreshold", 0);
    // A threshold of 0 turns the rule off: the reload still takes 45 seconds on the fake clock,
    // yet the timer runs on.
    area->refreshCB->setCurrentText("1 minute");
    area->refreshTimer();
    ASSERT_TRUE(area->timer);
    EXPECT_TRUE(area->timer->isActive());
    EXPECT_EQ(area->status, "autorefresh");
}

TEST_F(controllerFixture, connectionLossReconnectsAndRepeats)
{
    auto* dp = new scriptedProvider;
    area->initDP(area->appendDP(dp));
    // Set after initDP, so that the failure hits the request made by the toggle.
    dp->failures = 1;
    area->toggleKpi(0, "cpu", Qt::NoModifier);
    EXPECT_EQ(dp->reconnects, 1);
    // The first request throws, the controller reconnects, and the second one delivers the data.
    EXPECT_EQ(dp->requests, 2);
    EXPECT_TRUE(lists.ndata[0].contains("cpu"));

    // Refused: the reload stops, autorefresh goes off.
    area->refreshCB->setCurrentText("5 minutes");
    area->askReconnect = [](const QString&) { return false; };
    dp->failures = 1;
    area->reloadChart();
    EXPECT_EQ(area->refreshCB->currentText(), "none");
    EXPECT_FALSE(area->timer);
}

TEST_F(controllerFixture, zoomKeepsTheTimeUnderThePointer)
{
    attachDummy();
    area->toggleKpi(0, "cpu", Qt::NoModifier);
    // Scrolls away from the ends, so the view has room to move when the chart changes its width.
    area->setScrollPosition(300);
    myWidget* w = area->widget;
    const int x = area->scrollPosition() + 400;
    const double t = w->posToTime(x);
    // x counts from the left edge of the whole chart; this is the same point measured in the
    // visible part, which must stay put while zooming.
    const int viewportX = w->mapTo(area->scrollarea->viewport(), QPoint(x, 0)).x();

    area->zoomSignal(-1, x); // finer
    EXPECT_EQ(area->scaleCB->currentText(), "5 minutes");
    EXPECT_EQ(w->t_scale, 300);
    // The chart position now under the same visible pixel, computed from the new scroll offset.
    const int xAfter = area->scrollPosition() + viewportX;
    // A grid step of 300 seconds is 16 pixels wide, so one pixel is 18.75 seconds. The tolerance
    // is that one pixel plus a little for rounding.
    EXPECT_NEAR(w->posToTime(xAfter), t, 300.0 / 16 * 1.01);

    area->scaleCB->setCurrentIndex(0);
    area->zoomSignal(-1, 100); // at "1 second" a further zoom in does nothing
    EXPECT_EQ(area->scaleCB->currentText(), "1 second");
    // At 16 pixels per second, 43200 seconds need 691200 pixels.
    EXPECT_GT(w->width(), 12 * 3600 * 16) << "half a day at 1 second is very wide";
}

#include "controller_test.moc"
