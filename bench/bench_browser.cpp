// SQL browser on a folder of 5,000 scripts (50 sub-folders of 100 files).
//
// BM_browserFirstTree: walking the folder and showing the tree (what the user
// waits for when the dialog opens); the description scan starts and runs on its
// own thread meanwhile. BM_browserFilter: a rebuild for a typed filter from the
// cached list. BM_browserScan: the background scan of all descriptions, for
// reference (it does not block the window).
#include "common/settings.h"
#include "consoles/SQLBrowserDialog.h"
#include "widgetBench.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <fstream>

namespace {

const QString kRoot = QStringLiteral("/tmp/tarnwick-bench-scripts-5000");

void makeScripts()
{
    if (QFileInfo::exists(kRoot + "/f49/s99.sql"))
        return;
    for (int d = 0; d < 50; ++d) {
        const QString folder = kRoot + "/f" + QString::number(d);
        QDir().mkpath(folder);
        for (int i = 0; i < 100; ++i) {
            std::ofstream f((folder + "/s" + QString::number(i) + ".sql").toStdString());
            f << "\n-- Script " << d << "/" << i << ": memory and cpu of services\nselect * from m_service_memory;\n";
        }
    }
}

void waitScan(SQLBrowserDialog& d)
{
    if (!d.scanning())
        return;
    QEventLoop loop;
    QObject::connect(&d, &SQLBrowserDialog::scanDone, &loop, &QEventLoop::quit);
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();
}

void BM_browserFirstTree(benchmark::State& state)
{
    makeScripts();
    cfgSet("scriptsFolder", kRoot.toStdString());
    for (auto _ : state) {
        state.PauseTiming();
        auto* d = new SQLBrowserDialog;
        state.ResumeTiming();
        d->buildTree();
        state.PauseTiming();
        waitScan(*d);
        delete d;
        state.ResumeTiming();
    }
}
BENCHMARK(BM_browserFirstTree)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_browserFilter(benchmark::State& state)
{
    makeScripts();
    cfgSet("scriptsFolder", kRoot.toStdString());
    SQLBrowserDialog d;
    d.buildTree();
    waitScan(d);
    int i = 0;
    for (auto _ : state)
        d.setFilter(++i % 2 ? "cpu" : "s1");
}
BENCHMARK(BM_browserFilter)->Unit(benchmark::kMillisecond);

void BM_browserScan(benchmark::State& state)
{
    makeScripts();
    cfgSet("scriptsFolder", kRoot.toStdString());
    SQLBrowserDialog d;
    d.buildTree();
    waitScan(d);
    for (auto _ : state) {
        d.reload();
        waitScan(d);
    }
}
BENCHMARK(BM_browserScan)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    return runWidgetBenchmarks(argc, argv);
}
