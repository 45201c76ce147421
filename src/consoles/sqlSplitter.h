#pragma once
// Turning a console's editor text into the statements to run, without any widget.
//
// The console widget calls planExecution with the editor's plain text, the cursor
// position and the selection (positions into that text) and the mode of the key or
// command that triggered the execution; it then closes or keeps its results, applies
// the highlight and runs the statements (one directly, several through the queue of
// sqlRunner).
//
// Splitting rules:
// - A statement runs from its first character that is neither blank (space, line
//   feed, tab) nor inside a leading "--" comment up to, not including, the semicolon
//   that ends it. Leading comments between statements are dropped; comments inside a
//   statement stay in it.
// - Only single quotes make literals; a semicolon inside one does not split. Double
//   quotes and block comments are not recognised, and an apostrophe in a comment
//   inside a statement opens a literal.
// - "create procedure", "create function" and "do begin" statements are blocks:
//   inner semicolons do not split them; the block ends at the first semicolon whose
//   preceding ten characters end with "end" (so "end;" and "x.append;" end it,
//   "end if;" does not). "create or replace procedure" is no block.
// - Cursor mode (no selection): the statement whose range, from its first character
//   to its closing semicolon (or the end of the text), holds the cursor. A cursor
//   after the semicolon, or in blanks or comments between statements, finds nothing.
// - Selection mode: every statement that begins inside the selection, the last one
//   ending at the selection's end at the latest.
#include <QString>
#include <QStringList>
#include <Qt>

#include <optional>
#include <vector>

struct sqlStatement {
    QString text;
    int start = 0; // first character
    int stop = 0;  // the closing semicolon, or the end of the scanned range
    bool operator==(const sqlStatement& o) const { return text == o.text && start == o.start && stop == o.stop; }
};

// Cursor mode over the whole text.
std::optional<sqlStatement> statementAtCursor(const QString& text, int cursor);
// Selection mode over the positions from..to-1 of text.
std::vector<sqlStatement> statementsInRange(const QString& text, int from, int to);

// The two block tests, exposed for the editor's own use. blockStartTest gets the
// first 64 characters of a statement, blockEndTest the last 10 before a semicolon.
bool blockStartTest(const QString& head);
bool blockEndTest(const QString& tail);

// The three execution modes, by their names on the editor's executionTriggered
// signal: "normal", "no parsing", "leave results".
enum class execMode { normal, noParsing, leaveResults };
QString execModeName(execMode mode);
std::optional<execMode> execModeFromName(const QString& name);
// F8 and F9: Alt gives no parsing (tested first), Ctrl leave results, otherwise
// normal; Shift does not matter. Other keys: nullopt.
std::optional<execMode> execModeForKey(int key, Qt::KeyboardModifiers modifiers);

struct executionPlan {
    // Non-empty: write it to the console log and run nothing (nothing is closed).
    QString refusal;
    // What runs, in order: one statement directly, more through the statement queue.
    // Empty with no refusal: nothing runs, but in mode normal the results are still
    // closed.
    std::vector<sqlStatement> statements;
    // Cursor mode: the found statement's range [first, second), highlighted in "#adf".
    std::optional<std::pair<int, int>> highlight;
};
// selStart == selEnd means no selection (the order of the two does not matter).
// normal splits (cursor or selection mode); no parsing and leave results take the
// selection exactly as it is, semicolons included.
executionPlan planExecution(execMode mode, const QString& text, int cursor, int selStart, int selEnd);
