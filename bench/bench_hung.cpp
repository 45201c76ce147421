// The window while the server hangs: a console with keep-alive every 2 seconds and
// an open result grid, its hanasim stopped with SIGSTOP; the user types, presses F8
// once, types on; the offer to reconnect is declined. Reported: the UI thread's longest event-loop gap (a 10 ms timer)
// during the hang, beside the same measure with the server answering (the peer in
// this run). Goal: the longest gap while hung stays at 100 ms or less.
//
// BENCH_HUNG_SECONDS sets how long each phase lasts (default 30).
#include "benchHanasim.h"
#include "common/settings.h"
#include "consoles/sqlConsole.h"
#include "consoles/sqlEditor.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <benchmark/benchmark.h>

#include <signal.h>

namespace {

BenchHanasim* hanasim = nullptr;

int phaseSeconds() { return qEnvironmentVariableIntValue("BENCH_HUNG_SECONDS") > 0 ? qEnvironmentVariableIntValue("BENCH_HUNG_SECONDS") : 30; }

// Types and runs for the phase's length; returns the longest event-loop gap in ms.
double longestGap(sqlConsole& c)
{
    QElapsedTimer clock;
    qint64 last = 0, longest = 0;
    QTimer tick;
    tick.setInterval(10);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    // the console offers to reconnect once the keep-alive gave up: the user says No
    QTimer answer;
    answer.setInterval(200);
    QObject::connect(&answer, &QTimer::timeout, [] {
        if (QWidget* box = QApplication::activeModalWidget())
            box->close();
    });
    answer.start();
    clock.start();
    tick.start();
    const qint64 end = qint64(phaseSeconds()) * 1000;
    bool pressed = false;
    while (clock.elapsed() < end) {
        QTest::keyClicks(c.cons->edit(), "x");
        if (!pressed && clock.elapsed() > end / 3) {
            c.cons->setPlainText("select * from dummy");
            QTest::keyClick(c.cons->edit(), Qt::Key_F8);
            pressed = true;
        }
        QTest::qWait(100);
    }
    tick.stop();
    return double(std::max(longest, clock.elapsed() - last));
}

void BM_EventLoopWhileServerHangs(benchmark::State& state)
{
    for (auto _ : state) {
        cfgSet("keepalive-cons", 2);
        sqlConsole c(nullptr, hanasim->config(), "hung");
        c.cons->setPlainText("select * from m_load_history_host");
        QTest::keyClick(c.cons->edit(), Qt::Key_F8);
        QTest::qWaitFor([&] { return !c.sqlRunning(); }, 30000);

        const double healthy = longestGap(c);
        ::kill(pid_t(hanasim->process.processId()), SIGSTOP);
        const double hung = longestGap(c);
        ::kill(pid_t(hanasim->process.processId()), SIGCONT);
        state.counters["longest_gap_healthy_ms"] = healthy;
        state.counters["longest_gap_hung_ms"] = hung;
        state.counters["hung_to_healthy"] = healthy > 0 ? hung / healthy : 0;
        c.close(false, c.sqlRunning());
    }
}
BENCHMARK(BM_EventLoopWhileServerHangs)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    return runHanasimBenchmarks(argc, argv, hanasim);
}
