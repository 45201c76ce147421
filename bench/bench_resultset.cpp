// The result grid with large results, without a server:
// - fill and first paint of the developer's test result (200,000 x 4) and of a
//   mixed-type result (100,000 x 20: integers, decimals, doubles, texts, time
//   stamps, RAW, a character LOB, nulls), against a QTableWidget filled cell by
//   cell with the same texts (item per cell), in the same run;
// - peak memory of both, each measured in a process of its own (this program
//   started again with --rss=<case>): VmHWM at the end minus VmRSS before the rows
//   were made ("with rows"), and minus VmRSS once the rows exist ("display only");
// - copy of a 100,000-row rows-mode selection, plain and ABAP-style (markdown);
// - scrolling both results from top to bottom a page at a time, each page
//   painted: mean, 99th percentile and longest page, and the pages over a frame
//   (16 ms).
#include "common/settings.h"
#include "consoles/QResultSet.h"
#include "consoles/resultFormat.h"
#include "consoles/resultModel.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QProcess>
#include <QScrollBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int gridWidth = 1400, gridHeight = 800;

// A character LOB whose first part came with the row.
class benchLob : public dbLob {
public:
    explicit benchLob(std::string t) : text_(std::move(t)) {}
    bool isBinary() const override { return false; }
    std::string read() override { return text_; }
    void seekStart() override {}
    std::string loaded() const override { return text_; }

private:
    std::string text_;
};

struct result {
    dbResultSet rows;
    dbDescription cols;
};

result testResult()
{
    result r;
    generateTestResult(200000, r.rows, r.cols);
    return r;
}

result mixedResult()
{
    static const char* types[] = {"int",     "decimal", "varchar", "timestamp", "double", "varchar", "int",
                                  "varchar", "decimal", "raw",     "varchar",   "clob",   "int",     "varchar",
                                  "decimal", "timestamp", "varchar", "double",  "varchar", "int"};
    result r;
    for (int c = 0; c < 20; ++c) {
        dbColumn col;
        col.name = std::string(types[c]) == "varchar" ? "TEXT_" + std::to_string(c) : "COL_" + std::to_string(c);
        col.type = std::string(types[c]);
        r.cols.push_back(col);
    }
    auto lob = std::make_shared<benchLob>("{\"plan\": \"a character LOB of a few dozen characters\"}");
    r.rows.reserve(100000);
    for (int i = 0; i < 100000; ++i) {
        dbRow row;
        row.reserve(20);
        for (int c = 0; c < 20; ++c) {
            if ((i + c) % 37 == 0) {
                row.emplace_back(std::monostate{});
                continue;
            }
            const std::string t = types[c];
            if (t == "int")
                row.emplace_back(int64_t(i) * 1000 + c);
            else if (t == "decimal")
                row.emplace_back(dbDecimal{std::to_string(i * 7 + c) + "." + std::to_string(100 + (i % 900))});
            else if (t == "double")
                row.emplace_back(double(i) / 7.0 + c);
            else if (t == "timestamp")
                row.emplace_back(dbTimestamp{2024, 1 + i % 12, 1 + i % 28, i % 24, i % 60, (i * 7) % 60,
                                             (i % 10) * 100000000});
            else if (t == "raw")
                row.emplace_back(dbBytes{{uint8_t(i), uint8_t(i >> 8), uint8_t(c), 0xab}});
            else if (t == "clob")
                row.emplace_back(std::shared_ptr<dbLob>(lob));
            else
                row.emplace_back((c % 3 ? "service " : "a longer text of the host ") + std::to_string(i % 5000));
        }
        r.rows.push_back(std::move(row));
    }
    return r;
}

const result& cached(bool mixed)
{
    static const result t = testResult();
    static const result m = mixedResult();
    return mixed ? m : t;
}

// The grid: model over the rows, columns sized after the tenth row.
void fillGrid(QResultSet& g, result r)
{
    g.populate(std::move(r.rows), std::move(r.cols));
}

// The old way: an item per cell with the text and its alignment and colour,
// columns sized after the tenth row.
void fillWidget(QTableWidget& w, const result& r)
{
    const int nr = int(r.rows.size()), nc = int(r.cols.size());
    std::vector<colKind> kinds;
    QStringList headers;
    for (const dbColumn& c : r.cols) {
        kinds.push_back(columnKind(nullptr, c.type));
        headers << QString::fromStdString(c.name);
    }
    const cellSettings s = cellSettings::fromConfig();
    w.setColumnCount(nc);
    w.setHorizontalHeaderLabels(headers);
    w.setRowCount(nr);
    for (int i = 0; i < nr; ++i) {
        for (int c = 0; c < nc; ++c) {
            const dbValue& v = r.rows[size_t(i)][size_t(c)];
            auto* item = new QTableWidgetItem(displayText(v, kinds[size_t(c)], s));
            if (!isNull(v) && isNumericKind(kinds[size_t(c)]))
                item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            if (isLobKind(kinds[size_t(c)]))
                item->setBackground(resultModel::lobBackground());
            w.setItem(i, c, item);
        }
        if (i == std::min(nr, 10) - 1) {
            w.resizeColumnsToContents();
            for (int c = 0; c < nc; ++c)
                if (w.columnWidth(c) > 512)
                    w.setColumnWidth(c, 512);
        }
    }
}

void prepareWidget(QTableWidget& w)
{
    w.resize(gridWidth, gridHeight);
    w.setEditTriggers(QAbstractItemView::NoEditTriggers);
    w.setWordWrap(false);
    w.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    w.verticalHeader()->setDefaultSectionSize(w.fontMetrics().height() + 8);
}

void firstPaint(QWidget& w)
{
    w.show();
    QApplication::processEvents();
    w.grab();
}

std::map<std::string, double> fillSeconds;

void BM_FillPaint(benchmark::State& state, bool mixed, bool widget)
{
    QElapsedTimer t;
    double total = 0;
    for (auto _ : state) {
        result r = cached(mixed);
        double s = 0;
        if (widget) {
            QTableWidget w;
            prepareWidget(w);
            t.start();
            fillWidget(w, r);
            firstPaint(w);
            s = double(t.nsecsElapsed()) / 1e9;
        } else {
            QResultSet g(nullptr, nullptr, QStringLiteral("bench"));
            g.resize(gridWidth, gridHeight);
            t.start();
            fillGrid(g, std::move(r));
            firstPaint(g);
            s = double(t.nsecsElapsed()) / 1e9;
        }
        state.SetIterationTime(s);
        total += s;
        QApplication::processEvents();
    }
    fillSeconds[std::string(mixed ? "mixed" : "test") + (widget ? "/widget" : "/grid")] =
        total / double(state.iterations());
}
BENCHMARK_CAPTURE(BM_FillPaint, test_200000x4_grid, false, false)
    ->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK_CAPTURE(BM_FillPaint, test_200000x4_qtablewidget, false, true)
    ->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK_CAPTURE(BM_FillPaint, mixed_100000x20_grid, true, false)
    ->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();
BENCHMARK_CAPTURE(BM_FillPaint, mixed_100000x20_qtablewidget, true, true)
    ->Unit(benchmark::kMillisecond)->Iterations(2)->UseManualTime();

// Copy of the first 100,000 rows, selected whole (rows mode).
void BM_CopyRows(benchmark::State& state, bool mixed, bool abap)
{
    QResultSet g(nullptr, nullptr, QStringLiteral("bench"));
    g.resize(gridWidth, gridHeight);
    fillGrid(g, cached(mixed));
    g.show();
    QApplication::processEvents();
    g.selectionModel()->select(QItemSelection(g.model()->index(0, 0),
                                              g.model()->index(99999, g.model()->columnCount() - 1)),
                               QItemSelectionModel::ClearAndSelect);
    for (auto _ : state)
        g.copyCells(abap);
    state.counters["chars"] = double(QApplication::clipboard()->text().size());
}
BENCHMARK_CAPTURE(BM_CopyRows, test_100000x4_plain, false, false)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_CopyRows, test_100000x4_markdown, false, true)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_CAPTURE(BM_CopyRows, mixed_100000x20_plain, true, false)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_CAPTURE(BM_CopyRows, mixed_100000x20_markdown, true, true)->Unit(benchmark::kMillisecond)->Iterations(3);

double threadCpu()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// From the top to the bottom a page at a time; each page is one frame: the events
// the scroll posts are processed, which repaints the cells and the row numbers and
// flushes the window. Wall time and CPU time of the UI thread per page (the machine
// may be shared: the CPU time is what the grid itself costs).
void BM_ScrollPages(benchmark::State& state, bool mixed)
{
    QResultSet g(nullptr, nullptr, QStringLiteral("bench"));
    g.resize(gridWidth, gridHeight);
    fillGrid(g, cached(mixed));
    g.show();
    QApplication::processEvents();
    QScrollBar* bar = g.verticalScrollBar();
    double longest = 0, sum = 0, longestCpu = 0, sumCpu = 0;
    long pages = 0, over16 = 0;
    std::vector<double> walls;
    walls.reserve(8192);
    QElapsedTimer t;
    for (auto _ : state) {
        bar->setValue(0);
        QApplication::processEvents();
        while (bar->value() < bar->maximum()) {
            t.start();
            const double c0 = threadCpu();
            bar->setValue(bar->value() + bar->pageStep());
            QApplication::processEvents();
            const double s = double(t.nsecsElapsed()) / 1e9, c = threadCpu() - c0;
            longest = std::max(longest, s);
            longestCpu = std::max(longestCpu, c);
            sum += s;
            sumCpu += c;
            over16 += s > 0.016;
            walls.push_back(s);
            ++pages;
        }
    }
    std::sort(walls.begin(), walls.end());
    state.counters["pages"] = double(pages) / double(state.iterations());
    state.counters["wall_mean_ms"] = 1000 * sum / double(pages);
    state.counters["wall_p99_ms"] = walls.empty() ? 0 : 1000 * walls[walls.size() * 99 / 100];
    state.counters["wall_max_ms"] = 1000 * longest;
    state.counters["pages_over_16ms"] = double(over16);
    state.counters["cpu_mean_ms"] = 1000 * sumCpu / double(pages);
    state.counters["cpu_max_ms"] = 1000 * longestCpu;
}
BENCHMARK_CAPTURE(BM_ScrollPages, test_200000x4, false)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_ScrollPages, mixed_100000x20, true)->Unit(benchmark::kMillisecond)->Iterations(1);

long statusKb(const char* key)
{
    std::ifstream f("/proc/self/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind(key, 0) == 0)
            return std::atol(line.c_str() + std::strlen(key));
    return -1;
}

// One case in this process: prints "rss <with rows kB> <display only kB>".
int rssChild(const std::string& which)
{
    const bool mixed = which.rfind("mixed", 0) == 0, widget = which.find("widget") != std::string::npos;
    const long before = statusKb("VmRSS:");
    result r = mixed ? mixedResult() : testResult();
    const long withRows = statusKb("VmRSS:");
    if (widget) {
        auto* w = new QTableWidget;
        prepareWidget(*w);
        fillWidget(*w, r);
        firstPaint(*w);
    } else {
        auto* g = new QResultSet(nullptr, nullptr, QStringLiteral("bench"));
        g->resize(gridWidth, gridHeight);
        fillGrid(*g, std::move(r));
        firstPaint(*g);
    }
    const long peak = statusKb("VmHWM:");
    std::printf("rss %ld %ld\n", peak - before, peak - withRows);
    return 0;
}

void printMemory()
{
    std::printf("\nPeak RSS growth, one process per case (VmHWM after the first paint):\n");
    std::printf("  %-28s %14s %14s\n", "case", "with rows", "display only");
    std::map<std::string, std::pair<double, double>> kb;
    for (const char* which : {"test/grid", "test/widget", "mixed/grid", "mixed/widget"}) {
        QProcess p;
        p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--rss=") + which});
        p.waitForFinished(600000);
        const QStringList f = QString::fromLocal8Bit(p.readAllStandardOutput()).split(' ');
        if (f.size() < 3 || f[0] != "rss") {
            std::printf("  %-28s failed\n", which);
            continue;
        }
        kb[which] = {f[1].toDouble(), f[2].toDouble()};
        std::printf("  %-28s %11.1f MB %11.1f MB\n", which, f[1].toDouble() / 1024, f[2].toDouble() / 1024);
    }
    for (const char* c : {"test", "mixed"}) {
        const auto g = kb[std::string(c) + "/grid"], w = kb[std::string(c) + "/widget"];
        if (g.first > 0 && g.second > 0)
            std::printf("  %-6s QTableWidget / grid: %.1fx with rows, %.1fx display only\n", c, w.first / g.first,
                        w.second / g.second);
    }
    std::printf("\nFill and first paint, QTableWidget / grid:\n");
    for (const char* c : {"test", "mixed"}) {
        const double g = fillSeconds[std::string(c) + "/grid"], w = fillSeconds[std::string(c) + "/widget"];
        if (g > 0 && w > 0)
            std::printf("  %-6s %.1f ms vs %.1f ms: %.0fx\n", c, w * 1000, g * 1000, w / g);
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    setProgramFolder(dir.path().toStdString());
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--rss=", 6) == 0)
            return rssChild(argv[i] + 6);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (fillSeconds.size() == 4)
        printMemory();
    return 0;
}
