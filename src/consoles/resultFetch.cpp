/*
 * Reads further rows of a result whose cursor stayed open and appends them to its grid.
 * offerMoreRows decides whether a grid gets a bar and builds the function that reads on the
 * worker; the bar calls it through fetch and receives the rows in arrived, which ends, pauses or
 * asks for the next step. One read runs at a time, guarded by fetching_, and a stop request takes
 * effect only between two reads.
 */
#include "consoles/resultFetch.h"

#include "common/log.h"
#include "consoles/QResultSet.h"
#include "consoles/resultFilterBar.h"
#include "consoles/sqlRunner.h"
#include "db/hanaCursor.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

bool cursorCanFetch(const dbCursorPtr& cursor)
{
    return dynamic_cast<hanaCursor*>(cursor.get()) != nullptr;
}

rowStore fetchCursorRows(dbCursor& cursor, size_t k, int64_t n)
{
    auto* hc = dynamic_cast<hanaCursor*>(&cursor);
    if (!hc)
        throw dbException("this result cannot read further rows");
    rowStore out;
    try {
        // A negative count is read as zero before the conversion to size_t, where it would turn
        // into a huge number.
        out = hc->fetchStore(size_t(std::max<int64_t>(n, 0)), k);
    } catch (const dbException&) {
        // Database errors pass unchanged; the handler below turns other standard exceptions into
        // dbException, so callers have one documented type to expect.
        throw;
    } catch (const std::exception& e) {
        throw dbException(e.what());
    }
    return out;
}

// The step is at least 1. With 0, an empty answer would not be shorter than what was asked, and
// the end of the result would not be noticed.
resultMoreBar::resultMoreBar(QResultSet& grid, rowsFetch fetch, int64_t step)
    : QWidget(&grid), grid_(grid), fetch_(std::move(fetch)), step_(std::max<int64_t>(step, 1))
{
    auto* lay = new QHBoxLayout(this);
    lay->setContentsMargins(6, 2, 6, 2);
    text_ = new QLabel(this);
    next_ = new QPushButton(QStringLiteral("Fetch next %1").arg(QLocale(QLocale::English).toString(qlonglong(step_))),
                            this);
    all_ = new QPushButton(QStringLiteral("Fetch all"), this);
    stopButton_ = new QPushButton(QStringLiteral("Stop"), this);
    lay->addWidget(text_, 1);
    lay->addWidget(next_);
    lay->addWidget(all_);
    lay->addWidget(stopButton_);
    connect(next_, &QPushButton::clicked, this, &resultMoreBar::fetchNext);
    connect(all_, &QPushButton::clicked, this, &resultMoreBar::fetchAll);
    connect(stopButton_, &QPushButton::clicked, this, &resultMoreBar::stop);
    setAutoFillBackground(true);
    setStyleSheet(QStringLiteral("resultMoreBar { background: #fff8dc; }"));
    showState();
}

void resultMoreBar::showState()
{
    const int n = grid_.model()->totalRows();
    text_->setText(fetching_ ? QStringLiteral("Fetching\u2026 %1 so far").arg(rowCountText(n, n))
                             : QStringLiteral("%1 fetched, the result has more on the server").arg(rowCountText(n, n)));
    next_->setEnabled(!fetching_);
    all_->setEnabled(!fetching_);
    stopButton_->setEnabled(fetching_);
}

void resultMoreBar::fetchNext()
{
    if (!fetching_)
        fetch(step_, false);
}

void resultMoreBar::fetchAll()
{
    if (!fetching_)
        fetch(allStep, true);
}

void resultMoreBar::stop()
{
    // Only a request: the running read goes on, its rows are still appended, and arrived checks
    // the flag afterwards.
    stop_ = true;
}

void resultMoreBar::fetch(int64_t n, bool all)
{
    fetching_ = true;
    stop_ = false;
    // Remembers which filling of the grid the rows belong to; arrived compares it.
    generation_ = grid_.model()->generation();
    showState();
    if (grid_.detachTimer)
        grid_.detachTimer->stop(); // the result set must stay open while reading
    // The bar can be deleted while the worker reads, so the callback checks for that before it
    // touches any member.
    QPointer<resultMoreBar> self(this);
    fetch_(n, [self, n, all](rowStore rows, const QString& error) {
        if (self)
            self->arrived(std::move(rows), error, n, all);
    });
}

void resultMoreBar::arrived(rowStore rows, const QString& error, int64_t asked, bool all)
{
    if (grid_.model()->generation() != generation_)
        return; // the grid was refilled meanwhile
    // Fewer rows than asked means the end: 7,350 of 20,000 finishes. Exactly 20,000 does not, and
    // it takes one more read, which may be empty, to find out.
    const bool atEnd = !error.isEmpty() || int64_t(rows.size()) < asked;
    grid_.appendRows(std::move(rows));
    if (!error.isEmpty() && grid_.log)
        grid_.log(QStringLiteral("Fetching more rows failed: %1").arg(error), true);
    if (atEnd) {
        if (error.isEmpty() && grid_.log)
            grid_.log(QStringLiteral("All rows fetched: %1").arg(rowCountText(grid_.model()->totalRows(),
                                                                                grid_.model()->totalRows())),
                      false);
        emit ended();
        return;
    }
    // Each step goes through fetch again, so the grid shows the rows so far and a stop request is
    // seen between steps.
    if (all && !stop_) {
        emit progressed();
        fetch(allStep, true);
        return;
    }
    fetching_ = false;
    showState();
    // fetch stopped this timer for the read. Now that the bar is idle, the open result set may be
    // given up after the usual wait.
    grid_.triggerDetachTimer();
}

bool offerMoreRows(QResultSet& grid, const sqlOutcome& o, size_t index, int64_t fetched, sqlRunner& runner)
{
    // An earlier bar belongs to the previous result and goes even when no new one is offered.
    grid.dropMoreBar();
    // Only a count equal to the limit suggests that rows are left: with a limit of 1,000, a result
    // of 999 rows is complete.
    if (o.explicitLimit || fetched != o.resultSizeLimit || fetched == 0 || !cursorCanFetch(o.dbCursor))
        return false;
    QPointer<sqlRunner> run(&runner);
    // The cursor's last reference goes on the worker thread: dropping an open result
    // set may wait for the server (a page read ahead), which the UI thread never does.
    auto held = new dbCursorPtr(o.dbCursor);
    // The deleter runs when the last copy of the fetch function is gone. If the runner no longer
    // exists, the cursor is released right here instead.
    std::shared_ptr<dbCursorPtr> cursor(held, [run](dbCursorPtr* p) {
        if (run)
            run->post([last = std::move(*p)]() mutable { last.reset(); });
        delete p;
    });
    rowsFetch fetch = [cursor, index, run](int64_t n, std::function<void(rowStore, const QString&)> done) {
        if (!run)
            return;
        // Shared by the two functions below: the first fills them on the worker, the second hands
        // them on once it is done. Exceptions are kept as text, so none leaves the task.
        auto rows = std::make_shared<rowStore>();
        auto error = std::make_shared<QString>();
        run->post(
            [c = *cursor, index, n, rows, error] { // its copy goes with the task, on the worker
                try {
                    *rows = fetchCursorRows(*c, index, n);
                } catch (const dbException& e) {
                    *error = QString::fromStdString(e.text());
                } catch (const std::exception& e) {
                    *error = QString::fromUtf8(e.what());
                }
            },
            [rows, error, done] { done(std::move(*rows), *error); });
    };
    grid.setMoreBar(new resultMoreBar(grid, std::move(fetch), o.resultSizeLimit));
    return true;
}
