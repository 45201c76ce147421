#pragma once
// Text rules applied to one console statement before and after it runs: the plan
// cache explain rewrite, the echo line, the sleep pseudo-statement, the fetch limit,
// development host/port masking, and the error line and position that the server
// reports, with the highlight ranges that mark them. No widgets.
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <utility>

// "explain plan for sql plan cache entry N" (anywhere, any case, N ending the
// text): the four statements that explain it under the name st$N and read the plan
// rows; nullopt for any other statement.
std::optional<QStringList> explainPlanCacheRewrite(const QString& sql);

// The console log echo of a statement: "Execute: " and its first 128 characters
// with line feeds and tabs as spaces and every run of four spaces as one, then "..."
// when the statement is longer. The caller writes a line break before it.
QString executeEcho(const QString& sql);

// The seconds of the pseudo-statement sleep(n) (lower case, at most one blank before
// the parenthesis, nothing around it), which runs on the worker without the
// database; nullopt for anything else.
std::optional<int> sleepSeconds(const QString& sql);

// Rows fetched per result set: N of a leading "select top N" (explicit), else the
// setting resultSize (default 1000).
struct fetchLimit {
    int64_t rows = 1000;
    bool explicitLimit = false;
};
fetchLimit statementFetchLimit(const QString& sql);

// Under the setting dev: maphost [actual, shown] puts the actual host name for
// 'shown', mapport [actual, shown] the actual port for " = shown" and "=shown".
// Without dev the text is returned unchanged.
QString devUnmask(const QString& sql);

// The error line (": line L ") and position (" pos P)") of a failure text. markers
// tells whether either marker occurs; a value that does not read as a whole number
// is logged as "[w] ValueError exception: [...]" and left out.
struct errorPosition {
    bool markers = false;
    std::optional<int> line;
    std::optional<int> pos;
};
errorPosition parseErrorPosition(const QString& failure);

// Where to mark an error inside the statement text[stmtStart, stmtStop) of a
// document whose lines are separated by line feeds. Lines are counted from 1.
struct errorMarks {
    int fromLine = 0; // the statement's first and last line: the gutter numbers them from 1
    int toLine = 0;
    std::optional<std::pair<int, int>> lineRange; // error line, "#fcc"
    std::optional<std::pair<int, int>> charRange; // error position, "#f66"
};
// nullopt when the failure has neither marker. The line range is given only for a
// statement of more than one line; it starts at the document line's start (which
// lies before the statement when that begins in mid-line) and is cut at stmtStop.
std::optional<errorMarks> errorMarksFor(const QString& failure, const QString& text, int stmtStart, int stmtStop);

// The statement highlight's range rule: the first range set becomes the highlight;
// later ranges (error marks) must lie inside it, otherwise they are refused with the
// log warning "[W] Attemt to change formatting (a:b) outside already existing one
// (c:d)!".
class statementHighlight {
public:
    // True when the range [start, stop) may be coloured.
    bool select(int start, int stop);
    bool active() const { return active_; }
    std::pair<int, int> range() const { return {start_, stop_}; }
    void clear() { active_ = false; }

private:
    bool active_ = false;
    int start_ = 0, stop_ = 0;
};
