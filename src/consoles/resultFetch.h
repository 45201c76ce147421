#pragma once
// More rows for a result that stopped at the fetch limit: the bar under the grid
// ("Fetch next N", "Fetch all", Stop) and the reads on the console's worker thread.
// While more rows can be read, the server result set stays open (with the grid's
// detach timer); once all is read, a result without LOBs is detached at once.
#include "db/rowStore.h"

#include <QWidget>

#include <functional>
#include <memory>

class QLabel;
class QPushButton;
class QResultSet;
class sqlRunner;
struct sqlOutcome;

// The cursor can hand out further rows (HANA).
bool cursorCanFetch(const dbCursorPtr& cursor);
// Up to n further rows of result set k (on the thread that owns the connection).
// Throws dbException.
rowStore fetchCursorRows(dbCursor& cursor, size_t k, int64_t n);

// Reads rows for a grid: n rows, then done on the UI thread with them or the failure.
using rowsFetch = std::function<void(int64_t n, std::function<void(rowStore rows, const QString& error)> done)>;

class resultMoreBar : public QWidget {
    Q_OBJECT
public:
    resultMoreBar(QResultSet& grid, rowsFetch fetch, int64_t step);
    // Reads step more rows, or all rows (in steps) until the end or Stop.
    void fetchNext();
    void fetchAll();
    void stop();
    bool fetching() const { return fetching_; }
    // The text and buttons for the rows the grid holds now.
    void showState();
    // Rows read per step of Fetch all.
    static constexpr int64_t allStep = 20000;

signals:
    // All rows are read (or the fetch failed): the bar is going away.
    void ended();
    // A step of Fetch all was appended.
    void progressed();

private:
    void fetch(int64_t n, bool all);
    void arrived(rowStore rows, const QString& error, int64_t asked, bool all);

    QResultSet& grid_;
    rowsFetch fetch_;
    int64_t step_;
    bool fetching_ = false;
    bool stop_ = false;
    uint64_t generation_ = 0; // the grid's filling the running fetch reads for
    QLabel* text_;
    QPushButton *next_, *all_, *stopButton_;
};

// Called for every result of a finished statement before its grid is filled: when
// the result stopped at the limit and its cursor can read on, the grid offers more
// rows (and keeps its server result set open); otherwise any earlier offer goes.
// True when more rows are offered.
bool offerMoreRows(QResultSet& grid, const sqlOutcome& outcome, size_t index, int64_t fetched, sqlRunner& runner);
