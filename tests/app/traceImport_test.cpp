// File -> "Import nameserver history trace": parsing on a worker, the chart's
// providers replaced only by a trace that was read, broken files reported.
#include "appfixture.h"

#include "app/hslImport.h"
#include "app/hslWindow.h"
#include "chart/chartArea.h"
#include "kpi/hostLists.h"

#include <QDateTime>
#include <QLineEdit>
#include <QSignalSpy>
#include <QtTest/QTest>

namespace {

class TraceImportTest : public AppFolder {
protected:
    TraceImportTest() { cfgSet("saveLayout", false); }
    ~TraceImportTest() override { setTraceFileDialog({}); }

    // The dialog answers with these files; the import is waited for.
    void import(hslWindow& w, const QStringList& files)
    {
        setTraceFileDialog([files](QWidget*) { return files; });
        w.menuImport();
        QTRY_VERIFY_WITH_TIMEOUT(!w.findChild<QObject*>("traceImportJob"), 20000);
    }
};

} // namespace

TEST_F(TraceImportTest, BrokenFileKeepsTheChartAndAGoodOneReplacesItsProviders)
{
    hslWindow w;
    w.menuDummy();
    ASSERT_EQ(w.chartArea->lists.size(), 3);

    const QString broken = QString::fromStdString(dir.write("broken.trc", "time;host;port;cpuUsed\n1;h1;;1\n2;h1\n"));
    {
        BoxAnswerer boxes({QMessageBox::Ok});
        import(w, {broken});
        ASSERT_EQ(boxes.titles.size(), 1u);
        EXPECT_EQ(boxes.titles[0], "Trace import error");
        EXPECT_NE(boxes.texts[0].find(broken.toStdString() + ", line 3: the line has 2 fields, the header 4"),
                  std::string::npos)
            << boxes.texts[0];
    }
    ASSERT_EQ(w.chartArea->ndp.size(), 1u);
    EXPECT_EQ(w.chartArea->ndp[0]->dbProperties.dbi, "DMY");
    EXPECT_EQ(w.chartArea->lists.size(), 3);

    // the last sample an hour ago: the chart shows the ten hours before it
    const qint64 last = QDateTime::currentSecsSinceEpoch() / 10 * 10 - 3600;
    std::string text = "time;host;port;cpuUsed;indexserverCpu\n";
    for (int k = 0; k < 100; ++k)
        text += (k ? ">10" : std::to_string(last - 990)) + ";h1;;" + std::to_string(k % 100) + ";\n;h1;30003;;5\n";
    const QString good = QString::fromStdString(dir.write("good.trc", text));
    import(w, {good});
    ASSERT_EQ(w.chartArea->ndp.size(), 1u);
    EXPECT_EQ(w.chartArea->ndp[0]->dbProperties.dbi, "TRC");
    ASSERT_EQ(w.chartArea->lists.size(), 2);
    EXPECT_EQ(w.chartArea->lists.hosts[1].port, "30003");
    const QString format = "yyyy-MM-dd HH:mm:ss";
    EXPECT_EQ(w.chartArea->toEdit->text(), QDateTime::fromSecsSinceEpoch(last).toString(format));
    EXPECT_EQ(w.chartArea->fromEdit->text(), QDateTime::fromSecsSinceEpoch(last - 36000).toString(format));
    EXPECT_TRUE(w.windowTitle().contains(good)) << w.windowTitle().toStdString();
    EXPECT_NE(logText().find("trace files to import: " + good.toStdString()), std::string::npos);

    // closing the window while a large import runs stops it
    std::string big = "time;host;port;cpuUsed\n1;h1;;1\n";
    for (int k = 0; k < 400000; ++k)
        big += ">1;h1;;>1\n";
    const QString bigFile = QString::fromStdString(dir.write("big.trc", big));
    setTraceFileDialog([bigFile](QWidget*) { return QStringList{bigFile}; });
    auto* second = new hslWindow;
    second->menuImport();
    delete second;
}
