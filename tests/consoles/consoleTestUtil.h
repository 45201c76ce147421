#pragma once
// Driving a console widget in tests: type, press keys, wait for its statements.
#include "consoles/QResultSet.h"
#include "consoles/sqlConsole.h"
#include "consoles/sqlEditor.h"

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTest>
#include <QTextBlock>
#include <QTimer>

#include <algorithm>

// Waits until nothing runs and nothing is queued: no statement, no request of the
// console's own (keep-alive, autocomplete, LOB reads, ...).
inline bool settle(sqlConsole& c, int ms = 30000)
{
    return QTest::qWaitFor(
        [&] { return !c.sqlRunning() && c.runner->stQueue.isEmpty() && c.runner->pendingTasks() == 0; }, ms);
}

// Replaces the editor text, puts the cursor at pos (-1: the end) and presses the key.
inline void pressIn(sqlConsole& c, const QString& text, int pos = -1, Qt::Key key = Qt::Key_F8,
                    Qt::KeyboardModifiers mods = Qt::NoModifier)
{
    c.cons->setPlainText(text);
    QTextCursor cur = c.cons->textCursor();
    cur.setPosition(pos < 0 ? text.size() : pos);
    c.cons->setTextCursor(cur);
    QTest::keyClick(c.cons->edit(), key, mods);
}

// Selects the whole text and presses F8.
inline void runSelection(sqlConsole& c, const QString& text)
{
    c.cons->setPlainText(text);
    QTextCursor cur = c.cons->textCursor();
    cur.select(QTextCursor::Document);
    c.cons->setTextCursor(cur);
    QTest::keyClick(c.cons->edit(), Qt::Key_F8);
}

inline QString paneText(const sqlConsole& c)
{
    return c.logArea->toPlainText();
}

// The cell text of result tab i.
inline QString cell(const sqlConsole& c, size_t tab, int row, int col)
{
    return c.results.at(tab)->model()->cellText(row, col);
}

// Background colours of the extra formats of block n, in order (syntax colours,
// which set none, left out).
inline QStringList backgrounds(const sqlConsole& c, int n)
{
    QStringList out;
    const QTextBlock b = c.cons->document()->findBlockByNumber(n);
    for (const auto& r : b.layout()->formats())
        if (r.format.hasProperty(QTextFormat::BackgroundBrush))
            out << r.format.background().color().name();
    return out;
}

// A 10 ms timer on the UI thread that records its longest gap between start and stop:
// how long the event loop stood still.
struct timerGaps {
    QElapsedTimer clock;
    QTimer timer;
    qint64 last = 0, longest = 0, total = 0;
    int ticks = 0;
    timerGaps()
    {
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [this] {
            const qint64 t = clock.elapsed();
            longest = std::max(longest, t - last);
            last = t;
            ++ticks;
        });
    }
    void start()
    {
        clock.start();
        timer.start();
    }
    void stop()
    {
        timer.stop();
        total = clock.elapsed();
        longest = std::max(longest, total - last);
    }
};
