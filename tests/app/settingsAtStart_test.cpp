// Impossible numbers in config.yaml: the window still opens, draws its KPIs without a
// flood of Qt warnings, and the built program starts and clears what a killed run
// left of its atomic writes.
#include "appfixture.h"

#include "app/hslWindow.h"
#include "chart/chartArea.h"
#include "chart/hostsTable.h"
#include "chart/kpiCell.h"
#include "chart/kpiTable.h"
#include "chart/myWidget.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>

#include <atomic>
#include <fstream>

namespace {
// Atomic because Qt may call a message handler from whichever thread logs.
std::atomic<int> g_qtWarnings{0};
QtMessageHandler g_previous = nullptr;

void countingHandler(QtMsgType type, const QMessageLogContext& ctx, const QString& msg)
{
    // Some platform plugins, offscreen among them, give this warning for window size hints. It
    // says nothing about painting and is not counted.
    if (type == QtWarningMsg && !msg.contains("propagateSizeHints"))
        ++g_qtWarnings;
    // Once 20 warnings are counted, messages of every type stop being passed on, so a flood cannot
    // bury the test output. The first 19 warnings still show up.
    if (g_previous && g_qtWarnings < 20)
        g_previous(type, ctx, msg);
}

// The entries mix numbers far out of range, an infinity, a negative width, and a list and a map
// where a single value belongs.
const char* impossibleNumbers = "raduga: []\n"
                                "chartWidth: 1e9\n"
                                "fontSize: 1e9\n"
                                "fontScale: .inf\n"
                                "legend_font: 1e9\n"
                                "ganttLabelWidth: -1e12\n"
                                "autorefreshThreshold: [1, 2]\n"
                                "loglevel: {a: 1}\n"
                                "decimalDigits: 1e300\n";
} // namespace

TEST_F(AppFolder, ImpossibleNumbersStillGiveAUsableWindow)
{
    dir.write("config.yaml", impossibleNumbers);
    ASSERT_TRUE(loadConfig());
    initGlobalSettings();
    cfgSet("saveLayout", false);
    cfgSet("dev", true);
    // Counting starts after the settings are loaded, so only warnings from the window's life are
    // held against it.
    g_qtWarnings = 0;
    g_previous = qInstallMessageHandler(countingHandler);

    QElapsedTimer clock;
    clock.start();
    {
        // The inner block destroys the window while the counting handler is still installed, so
        // warnings from its destruction count too.
        hslWindow w;
        w.resize(1000, 700);
        w.show();
        auto* chart = qobject_cast<chartArea*>(w.chartArea);
        ASSERT_TRUE(chart);
        w.menuDummy();
        auto* hosts = qobject_cast<hostsTable*>(w.hostTable);
        auto* kpis = qobject_cast<kpiTable*>(w.kpisTable);
        ASSERT_TRUE(hosts && kpis);
        ASSERT_GE(hosts->rowCount(), 2);
        hosts->setCurrentCell(1, 0);
        const int row = kpis->rowOf("indexserverMemUsed");
        ASSERT_GE(row, 0);
        qobject_cast<myCheckBox*>(kpis->cellWidget(row, kpiTable::cCheck))->setChecked(true);
        chart->widget->legend = QStringLiteral("hosts");
        // A warning given on each paint would show up ten times over; the total must still be 0.
        for (int repaint = 0; repaint < 10; ++repaint)
            EXPECT_FALSE(chart->widget->grab().toImage().isNull());
        // the axis labels leave room for the plot
        EXPECT_LT(chart->widget->font_height, 200);
        // More than half of the widget must remain for the plot: with a height of 600, plotHeight
        // has to give more than 300.
        EXPECT_GT(chart->widget->plotHeight(chart->widget->height()), chart->widget->height() / 2);
    }
    qInstallMessageHandler(g_previous);
    // Half a minute is a wide limit that catches work growing with the huge numbers, not ordinary
    // slowness.
    EXPECT_LT(clock.elapsed(), 30000);
    EXPECT_EQ(g_qtWarnings.load(), 0) << "Qt warnings while painting";
    const std::string log = logText();
    // The log must name the setting together with the value as it was written in the file.
    for (const char* name : {"chartWidth: 1e9", "fontSize: 1e9", "legend_font: 1e9"})
        EXPECT_NE(log.find(std::string("[!] setting ") + name), std::string::npos) << name;
}

TEST_F(AppFolder, ProgramStartsOnImpossibleNumbersAndRemovesLeftoversOfKilledWrites)
{
    // The binary is copied into the test's folder, which is also its working directory, so it
    // meets the files prepared below.
    const QString program = QString::fromStdString(dir.file("tarnwick"));
    ASSERT_TRUE(QFile::copy(TARNWICK_BINARY_DIR "/src/app/tarnwick", program))
        << "build the tarnwick target first: " TARNWICK_BINARY_DIR "/src/app/tarnwick";
    dir.write("config.yaml", std::string(impossibleNumbers) + "saveLayout: true\n");
    dir.write("layout.yaml.tmp", "pos: [1, 2");
    dir.write("connections.yaml.tmp", "half: {dbi");
    // This name has the same ending but belongs to no file of the program, so the cleanup must
    // leave it alone.
    dir.write("notes.tmp", "not ours");
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the program open its window on a machine without a display.
    env.insert("QT_QPA_PLATFORM", "offscreen");
    // the window fails on purpose shortly after it is up; its crash box closes itself
    env.insert("TARNWICK_TEST_FAIL", "menu");
    env.insert("TARNWICK_TEST_CRASHBOX", QString::fromStdString(dir.file("box.txt")));
    p.setProcessEnvironment(env);
    p.setWorkingDirectory(QString::fromStdString(dir.path()));
    p.start(program, QStringList());
    // waitForFinished gives false after 60 seconds. The process is then killed and waited for, so
    // that it does not outlive the test.
    const bool finished = p.waitForFinished(60000);
    if (!finished)
        p.kill(), p.waitForFinished();
    EXPECT_TRUE(finished) << "the program did not come up and end within a minute";
    const std::string log = logText();
    EXPECT_NE(log.find("Show the crash message..."), std::string::npos) << log;
    for (const char* leftover : {"layout.yaml.tmp", "connections.yaml.tmp"}) {
        // A stream that cannot be opened is not good(), which here means that the leftover is
        // gone.
        EXPECT_FALSE(std::ifstream(dir.file(leftover)).good()) << leftover;
        EXPECT_NE(log.find("Removed the leftover of an interrupted write: " + dir.file(leftover)), std::string::npos);
    }
    EXPECT_EQ(readFile(dir.file("notes.tmp")), "not ours");
    EXPECT_NE(log.find("[!] setting fontSize: 1e9"), std::string::npos) << log;
}
