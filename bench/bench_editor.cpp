// The console editor on a 50,000-line script: opening it (syntax colours), a
// cursor move in its middle with bracket marks, a word selection there with word
// marks over the whole text; and the SQL formatter on a 1 MB script.
#include "consoles/sqlEditor.h"
#include "consoles/sqlFormatter.h"
#include "widgetBench.h"

#include <QApplication>
#include <QTextBlock>
#include <benchmark/benchmark.h>


namespace {

// Lines of a long script: statements over several lines with brackets, literals,
// comments; "host" comes in most lines, "cpu_total" once in 50 lines.
QString script(int lines)
{
    static const char* const pattern[] = {
        "select host, port, count(*) as n, round(avg(cpu), 2) cpu_avg -- per service",
        "from m_load_history_service where (cpu > 10 and (memory_used < 1024 * 1024)) and host = 'hana01'",
        "group by host, port having count(*) > (select 1 from dummy) order by host, port;",
        "/* a comment over",
        "   two lines */ select \"HOST\", 'text with ( and ] in it' from m_services where host in ('a', 'b');",
        "update t set a = 1, b = b + 1 where host = ? and c in (1, 2, 3);",
        "insert into t (a, b) values (1, 'x');",
        "with w as (select host from m_hosts) select * from w;",
        "select host, sum(cpu_total) from m_load_history_host group by host;",
        "",
    };
    constexpr int n = int(sizeof(pattern) / sizeof(pattern[0]));
    QString out;
    out.reserve(lines * 70);
    for (int i = 0; i < lines; ++i) {
        const int k = i % n;
        out += (k == 8 && i % 50 != 8) ? QStringLiteral("select host, sum(cpu) from m_load_history_host group by host;")
                                       : QString::fromLatin1(pattern[k]);
        if (i + 1 < lines)
            out += QLatin1Char('\n');
    }
    return out;
}

struct shownEditor {
    console e;
    shownEditor()
    {
        e.resize(1200, 800);
        e.show();
        QApplication::processEvents();
    }
    void open(const QString& text)
    {
        e.setPlainText(text);
        QApplication::processEvents();
    }
    // The cursor at pos, or pos..end selected; then the repaint.
    void place(int pos, int end = -1)
    {
        QTextCursor c = e.textCursor();
        c.setPosition(pos);
        if (end >= 0)
            c.setPosition(end, QTextCursor::KeepAnchor);
        e.setTextCursor(c);
        QApplication::processEvents();
    }
};

void BM_editor_open_50k_lines(benchmark::State& state)
{
    const QString text = script(50000);
    shownEditor s;
    for (auto _ : state) {
        s.open(text);
        benchmark::DoNotOptimize(s.e.document()->blockCount());
        state.PauseTiming();
        s.e.setPlainText(QString());
        QApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_editor_open_50k_lines)->Unit(benchmark::kMillisecond)->Iterations(3);

// A cursor move in the middle of the script to a place next to a bracket: the
// old bracket mark goes, the new pair is searched and marked.
void BM_editor_cursor_move_brackets(benchmark::State& state)
{
    shownEditor s;
    s.open(script(50000));
    const QTextBlock mid = s.e.document()->findBlockByNumber(25001); // "from ... where (cpu ..."
    const int a = mid.position() + mid.text().indexOf('(') + 1;
    const int b = mid.position() + mid.text().lastIndexOf(')');
    bool flip = false;
    for (auto _ : state) {
        s.place(flip ? a : b);
        flip = !flip;
    }
    if (!s.e.bracketsHighlighted)
        state.SkipWithError("no bracket marks");
}
BENCHMARK(BM_editor_cursor_move_brackets)->Unit(benchmark::kMillisecond);

// A double-clicked word in the middle: every whole-word occurrence in the text is
// marked (word marks of the last selection rolled back first).
void wordMarks(benchmark::State& state, const QString& word, int block)
{
    shownEditor s;
    s.open(script(50000));
    const QTextBlock mid = s.e.document()->findBlockByNumber(block);
    const int at = mid.position() + mid.text().indexOf(word);
    for (auto _ : state) {
        s.place(at, at + word.size());
        state.PauseTiming();
        const size_t marked = s.e.highlightedWords.size();
        s.place(at); // selection gone, marks rolled back
        state.ResumeTiming();
        state.counters["marked"] = double(marked);
    }
}

void BM_editor_word_marks_rare(benchmark::State& state)
{
    wordMarks(state, QStringLiteral("cpu_total"), 25008); // 1000 occurrences
}
BENCHMARK(BM_editor_word_marks_rare)->Unit(benchmark::kMillisecond);

void BM_editor_word_marks_common(benchmark::State& state)
{
    wordMarks(state, QStringLiteral("host"), 25000); // in most lines
}
BENCHMARK(BM_editor_word_marks_common)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_format_1MB(benchmark::State& state)
{
    const std::string text = script(17000).toStdString(); // 1.0 MB
    std::string out;
    for (auto _ : state) {
        out = formatSql(text);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
    state.counters["MB"] = double(text.size()) / 1e6;
}
BENCHMARK(BM_format_1MB)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return runWidgetBenchmarks(argc, argv);
}
