#pragma once
// The SQL editor of a console (class `console`): the line-number editor plus the
// syntax colours, the console's keys, find, formatting, the context menu, the
// statement highlight and the word and bracket marks. It executes nothing itself;
// it raises signals that its sqlConsole handles.
//
// Every mark is an extra format range added to a block's layout; the document's
// text and own formats never change for it. Word and bracket marks carry a
// property of their own, so that rolling them back takes out exactly the ranges
// that were added, even after the text has changed around them.
#include "consoles/QPlainTextEditLN.h"
#include "consoles/sqlRules.h"

#include <QTextCursor>
#include <QTextLayout>
#include <utility>
#include <vector>

class QMenu;
class SQLSyntaxHighlighter;

class console : public QPlainTextEditLN {
    Q_OBJECT
public:
    explicit console(QWidget* parent = nullptr);

    // The statement highlight: set, or extend inside the existing one.
    bool manualSelection() const { return highlight_.active(); }
    std::pair<int, int> manualSelectionPos() const { return highlight_.range(); }
    struct BlockFormats {
        int block;                                 // block number
        QVector<QTextLayout::FormatRange> formats; // extra formats before the highlight
    };
    std::vector<BlockFormats> manualStylesRB;

    // Colours the document range [start, stop) with the background colour. With a
    // highlight present the range must lie inside it (else it is refused and
    // logged); the first call records the touched blocks for the roll-back.
    void manualSelect(int start, int stop, const QString& color);
    // Puts back the extra formats the highlight replaced.
    void clearManualSelection();

    // Drops the selection, inserts the text at the cursor and takes the focus.
    void insertTextS(const QString& text);

    // Word and bracket marks.
    enum markKind { wordMark = 1, bracketMark = 2 };
    bool lock = false; // word occurrences are being searched, or a search runs
    bool wordsHighlighted() const { return !highlightedWords.empty(); }
    std::vector<std::pair<int, int>> highlightedWords; // start and stop of each marked occurrence
    bool bracketsHighlighted = false;
    // The blocks that carry marks of each kind: a cursor at each block's start
    // (it follows edits of the text), at most one per block and kind.
    struct {
        std::vector<QTextCursor> words, brackets;
    } modifiedLayouts;
    void rollbackWords();
    void rollbackBrackets();

    QString lastSearch;
    SQLSyntaxHighlighter* SQLSyntax = nullptr;

    // Selects the next occurrence of the text (the last search when null), without
    // regard to case, from the cursor on and then from the start.
    void findString(const QString& str = QString());
    void openSearch();
    // Re-indents the selected SQL.
    void formatSelection();
    // explainSignal with the selected statement.
    void explainPlan();

    bool editorKeyPress(QKeyEvent* event) override;
    void editorKeyPreview(QKeyEvent* event) override;
    void editorContextMenu(QContextMenuEvent* event) override;
    // The context menu (the caller owns it).
    QMenu* contextMenu();
    // "Stop statement" is offered while a statement runs.
    void setStopEnabled(bool on) { stopEnabled_ = on; }

signals:
    // "normal", "no parsing" or "leave results" (execModeName)
    void executionTriggered(const QString& mode);
    void log(const QString& text);
    void closeSignal();
    void openFileSignal();
    void saveFileSignal();
    void connectSignal();
    void disconnectSignal();
    void abortSignal();
    void stopSignal(); // Ctrl+Break: stop the running statement
    void explainSignal(const QString& statement);
    void autocompleteSignal();
    void generateTestResultSignal();
    void clearResultsSignal();

private:
    void consSelection();
    void cursorPositionChangedSignal();
    void rollback(std::vector<QTextCursor>& blocks, markKind kind);
    // Adds the format to the ranges (sorted, not overlapping) and records the blocks.
    void mark(const std::vector<std::pair<int, int>>& ranges, QTextCharFormat format, markKind kind);

    statementHighlight highlight_;
    bool stopEnabled_ = false;
};
