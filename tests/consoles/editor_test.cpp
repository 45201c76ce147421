// The console editor on its own: execution keys, tab switching, the statement
// highlight and its roll-back, the line-number gutter, line editing keys, word
// and bracket marks, find, formatting, explain and the context menu.
#include "consoles/sqlEditor.h"

#include "common/settings.h"
#include "consoles/SQLSyntaxHighlighter.h"
#include "consoles/searchDialog.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <gtest/gtest.h>

namespace {

// Gives one entry for each extra format range of block n, in the layout's own order. Ranges
// without a background, such as syntax colours, show up as "other", so a lost or added range is
// noticed even when no background changes. Block n must exist, because an invalid block has no
// layout.
QStringList backgrounds(console& e, int n)
{
    QStringList out;
    for (const auto& r : e.document()->findBlockByNumber(n).layout()->formats())
        out << (r.format.hasProperty(QTextFormat::BackgroundBrush) ? r.format.background().color().name()
                                                                   : QStringLiteral("other"));
    return out;
}

// Blocks without formats contribute an empty list, so the index in the result equals the block
// number. Tests take this as a snapshot and compare it after a roll-back.
std::vector<QStringList> allBackgrounds(console& e)
{
    std::vector<QStringList> out;
    for (int n = 0; n < e.document()->blockCount(); ++n)
        out.push_back(backgrounds(e, n));
    return out;
}

// textCursor() returns a copy, so the move takes effect only through setTextCursor(). Setting the
// position without KeepAnchor also drops a selection.
void moveCursor(console& e, int pos)
{
    QTextCursor c = e.textCursor();
    c.setPosition(pos);
    e.setTextCursor(c);
}

// The order of the arguments matters: the cursor ends at pos, and a pos below anchor gives a
// backward selection, as in the "lower case" case with 7 and 0.
void select(console& e, int anchor, int pos)
{
    QTextCursor c = e.textCursor();
    c.setPosition(anchor);
    c.setPosition(pos, QTextCursor::KeepAnchor);
    e.setTextCursor(c);
}

// Every extra format of every block: start, length and what it sets.
QStringList allFormats(console& e)
{
    QStringList out;
    for (QTextBlock b = e.document()->begin(); b.isValid(); b = b.next())
        for (const auto& r : b.layout()->formats())
            out << QString("%1:%2+%3 fg %4 bg %5 w %6")
                       .arg(b.blockNumber())
                       .arg(r.start)
                       .arg(r.length)
                       .arg(r.format.foreground().color().name())
                       .arg(r.format.hasProperty(QTextFormat::BackgroundBrush) ? r.format.background().color().name()
                                                                               : "-")
                       .arg(r.format.fontWeight());
    return out;
}

// Document ranges [start, stop) whose extra format has the background, or the
// foreground when fg is set.
std::vector<std::pair<int, int>> colouredRanges(console& e, const QString& colour, bool fg = false)
{
    std::vector<std::pair<int, int>> out;
    for (QTextBlock b = e.document()->begin(); b.isValid(); b = b.next())
        for (const auto& r : b.layout()->formats()) {
            // The property is checked before the colour because a brush that was never set still
            // reports a colour, black, and would count as a match for it.
            const bool has = fg ? r.format.hasProperty(QTextFormat::ForegroundBrush) &&
                                      r.format.foreground().color() == QColor(colour)
                                : r.format.hasProperty(QTextFormat::BackgroundBrush) &&
                                      r.format.background().color() == QColor(colour);
            // Format ranges count from the start of their block, so the block position is added.
            // In the word test the second line starts at 27, and a range at 10 with length 4
            // becomes [37, 41).
            if (has)
                out.emplace_back(b.position() + r.start, b.position() + r.start + r.length);
        }
    // Marks laid over syntax colours can come after them in a block's list whatever their
    // position, so sorting by start lets tests write the expected ranges in text order.
    std::sort(out.begin(), out.end());
    return out;
}

using ranges = std::vector<std::pair<int, int>>;

} // namespace

TEST(ConsoleEditor, F8AndF9WithModifiersChooseTheMode)
{
    console e;
    QSignalSpy modes(&e, &console::executionTriggered);
    // Alt decides before Ctrl: the last case holds both and still expects "no parsing". Shift
    // changes nothing, so Shift+F9 runs as plain F8 does.
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        const char* mode;
    } cases[] = {
        {Qt::Key_F8, Qt::NoModifier, "normal"},
        {Qt::Key_F9, Qt::ShiftModifier, "normal"},
        {Qt::Key_F8, Qt::AltModifier, "no parsing"},
        {Qt::Key_F9, Qt::ControlModifier, "leave results"},
        {Qt::Key_F8, Qt::ControlModifier | Qt::AltModifier, "no parsing"},
    };
    for (const auto& k : cases)
        QTest::keyClick(e.edit(), k.key, k.mods);
    // A key that triggers twice or not at all would shift the recorded signals against the cases,
    // so the count has to match before they are compared by index.
    ASSERT_EQ(modes.count(), int(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(modes[int(i)][0].toString(), cases[i].mode) << i;
    EXPECT_TRUE(e.toPlainText().isEmpty());

    QSignalSpy tabs(&e, &QPlainTextEditLN::tabSwitchSignal);
    // The signal carries a zero-based tab index, so Alt+3 sends 2. The digit must not reach the
    // text either.
    QTest::keyClick(e.edit(), Qt::Key_3, Qt::AltModifier);
    ASSERT_EQ(tabs.count(), 1);
    EXPECT_EQ(tabs[0][0].toInt(), 2);
    EXPECT_TRUE(e.toPlainText().isEmpty());
}

TEST(ConsoleEditor, StatementHighlightRollsBackExactly)
{
    console e;
    // block 1 carries a syntax colour (a keyword)
    e.setPlainText("aaa\nand\nccc\nddd");
    // The snapshot holds the keyword's colour in block 1 as "other" and empty lists for the rest.
    // Each roll-back below has to return to exactly this.
    const auto before = allBackgrounds(e);

    e.manualSelect(1, 10, "#adf"); // "aa\nand\ncc"
    EXPECT_TRUE(e.manualSelection());
    // QColor::name() writes the short form #adf in full, as #aaddff, and #fcc as #ffcccc.
    EXPECT_EQ(backgrounds(e, 0), QStringList{"#aaddff"});
    EXPECT_EQ(backgrounds(e, 1), (QStringList{"other", "#aaddff"}));
    EXPECT_EQ(backgrounds(e, 3), QStringList{});
    e.manualSelect(4, 7, "#fcc");  // inside: marks the error line
    e.manualSelect(0, 5, "#f66");  // starts before the statement: refused
    e.manualSelect(9, 12, "#f66"); // ends after it: refused
    // The inner mark is added on top of the statement's range instead of replacing it, and the two
    // refused calls leave no range behind.
    EXPECT_EQ(backgrounds(e, 1), (QStringList{"other", "#aaddff", "#ffcccc"}));
    EXPECT_EQ(backgrounds(e, 0), QStringList{"#aaddff"});
    // The stored position stays that of the first call, [1, 10), since neither the nested mark nor
    // the refused ones may change it.
    EXPECT_EQ(e.manualSelectionPos(), std::make_pair(1, 10));

    moveCursor(e, 14); // any cursor move ends it
    EXPECT_FALSE(e.manualSelection());
    EXPECT_EQ(allBackgrounds(e), before);

    // an edit that adds a line above the highlight rolls it back before the lines move
    e.manualSelect(8, 11, "#adf");
    // Besides checking the roll-back, this puts the cursor at 0 before the next highlight is set.
    // Moving it afterwards would end the highlight before Return is pressed.
    moveCursor(e, 0);
    EXPECT_EQ(allBackgrounds(e), before);
    e.manualSelect(8, 11, "#adf");
    // Return at position 0 pushes "ccc" from block 2 to block 3. A roll-back that ran after the
    // shift and still used the old block numbers would restore the wrong lines.
    QTest::keyClick(e.edit(), Qt::Key_Return);
    EXPECT_EQ(e.toPlainText(), "\naaa\nand\nccc\nddd");
    std::vector<QStringList> shifted = before;
    // The new first line is empty and has no formats, and each old block keeps its formats one
    // number further down.
    shifted.insert(shifted.begin(), QStringList{});
    EXPECT_EQ(allBackgrounds(e), shifted);
    EXPECT_FALSE(e.manualSelection());
}

TEST(ConsoleEditor, GutterNumbersAStatementRelatively)
{
    console e;
    QString text;
    for (int i = 1; i <= 12; ++i)
        text += QString("line %1\n").arg(i);
    e.setPlainText(text); // 13 blocks
    LineNumberArea* g = e.gutter();
    // The width does not drop to the two digits that 13 needs: three is expected here, and four
    // only once the count calls for it, at the end of the test.
    EXPECT_EQ(g->digits, 3);
    // label() takes a zero-based block number and returns the one-based line number.
    EXPECT_EQ(g->label(0), 1);
    EXPECT_EQ(g->label(12), 13);

    g->fromLine = 10;
    g->toLine = 12;
    EXPECT_EQ(g->label(8), std::nullopt);
    EXPECT_EQ(g->label(9), 1);
    EXPECT_EQ(g->label(11), 3);
    EXPECT_EQ(g->label(12), std::nullopt);

    // typing inside a line keeps it, a new line count ends it
    moveCursor(e, 2);
    QTest::keyClicks(e.edit(), "x");
    EXPECT_EQ(g->label(9), 1);
    // Return raises the block count from 13 to 14, which ends the relative numbering, so block 9
    // shows its absolute number 10 again.
    QTest::keyClick(e.edit(), Qt::Key_Return);
    EXPECT_EQ(g->label(9), 10);

    // 100 copies of 12 lines give 1200 line breaks and so 1201 blocks, which takes four digits.
    e.setPlainText(text.repeated(100));
    EXPECT_EQ(g->digits, 4);
}

TEST(ConsoleEditor, LineEditingKeys)
{
    // A selStart of -1 leaves the selection after the key unchecked. For "tab over lines" the
    // selection grows to whole lines with their last line break: it starts at 3, and the indented
    // lines take 9, 7 and 7 characters, so it ends at 26. A selection that stops at the very start
    // of a line leaves that line out, but one that ends inside the last line includes it.
    const struct {
        const char* name;
        QString text;
        int anchor, pos; // selection before the key
        Qt::Key key;
        Qt::KeyboardModifiers mods;
        QString result;
        int selStart, selEnd; // selection after the key
    } cases[] = {
        {"duplicate line", "ab\ncd", 1, 1, Qt::Key_D, Qt::ControlModifier, "ab\nab\ncd", -1, -1},
        {"duplicate last line", "ab\ncd", 4, 4, Qt::Key_D, Qt::ControlModifier, "ab\ncd\ncd", -1, -1},
        {"duplicate selection", "abc\nd", 0, 2, Qt::Key_D, Qt::ControlModifier, "ababc\nd", -1, -1},
        {"line down", "one\ntwo\nthree", 1, 1, Qt::Key_Down, Qt::ControlModifier, "two\none\nthree", 4, 7},
        {"line down on the last line", "one\ntwo", 5, 5, Qt::Key_Down, Qt::ControlModifier, "one\ntwo", 5, 5},
        {"line up", "one\ntwo\nthree", 9, 9, Qt::Key_Up, Qt::ControlModifier, "one\nthree\ntwo", 4, 9},
        {"line up on the first line", "one\ntwo", 1, 1, Qt::Key_Up, Qt::ControlModifier, "one\ntwo", 1, 1},
        {"tab without selection", "ab", 1, 1, Qt::Key_Tab, Qt::NoModifier, "a    b", 5, 5},
        {"tab over a selection in a line", "abcd", 1, 3, Qt::Key_Tab, Qt::NoModifier, "a    d", 5, 5},
        // from the middle of line 2 to the very start of line 5: lines 2 to 4
        {"tab over lines", "l1\nl2xx\nl3\nl4\nl5", 5, 14, Qt::Key_Tab, Qt::NoModifier,
         "l1\n    l2xx\n    l3\n    l4\nl5", 3, 26},
        {"tab down to the last line", "a\nb", 0, 3, Qt::Key_Tab, Qt::NoModifier, "    a\n    b", 0, 11},
        {"shift+tab removes two spaces only", "  ab", 3, 3, Qt::Key_Backtab, Qt::ShiftModifier, "ab", 1, 1},
        {"shift+tab removes four spaces at most", "      ab", 0, 0, Qt::Key_Backtab, Qt::ShiftModifier, "  ab", 0, 0},
        {"shift+tab removes one tab", "\t\tab", 0, 0, Qt::Key_Backtab, Qt::ShiftModifier, "\tab", 0, 0},
        {"shift+tab over lines", "x\n  a\n\tb\n     c\nd", 2, 15, Qt::Key_Backtab, Qt::ShiftModifier,
         "x\na\nb\n c\nd", 2, 9},
        {"upper case", "select x", 0, 6, Qt::Key_U, Qt::ControlModifier | Qt::ShiftModifier, "SELECT x", 0, 6},
        {"lower case", "SELECT X", 7, 0, Qt::Key_U, Qt::ControlModifier, "select X", 0, 7},
    };
    for (const auto& k : cases) {
        // A new console for each case keeps the undo history and the selection of one case away
        // from the next.
        console e;
        e.setPlainText(k.text);
        select(e, k.anchor, k.pos);
        QTest::keyClick(e.edit(), k.key, k.mods);
        EXPECT_EQ(e.toPlainText(), k.result) << k.name;
        // selectionStart() and selectionEnd() are ordered whatever the direction, so the backward
        // "lower case" selection is expected as 0 to 7.
        if (k.selStart >= 0) {
            EXPECT_EQ(e.textCursor().selectionStart(), k.selStart) << k.name;
            EXPECT_EQ(e.textCursor().selectionEnd(), k.selEnd) << k.name;
        }
        // one undo step
        if (k.result != k.text) {
            // A single Ctrl+Z has to restore the whole text, so a key that edits several lines
            // must group its changes. Without that, one press would leave part of the lines
            // indented.
            QTest::keyClick(e.edit(), Qt::Key_Z, Qt::ControlModifier);
            EXPECT_EQ(e.toPlainText(), k.text) << k.name;
        }
    }
}

TEST(ConsoleEditor, WordMarksWholeWordsAndRollBackExactly)
{
    console e;
    // the very last word of the text is an occurrence too
    const QString text = "select host, hosts, x.host\nfrom t -- host\nwhere host = 'a' and myhost = host";
    e.setPlainText(text);
    const QStringList before = allFormats(e);
    // With no syntax colours in the snapshot, the later comparisons could not show that a
    // roll-back keeps them.
    ASSERT_FALSE(before.isEmpty()); // the syntax colours

    // what a double click on the first "host" selects
    QTextCursor c = e.textCursor();
    // Position 9 lies inside the first "host", so selecting the word under the cursor gives 7 to
    // 11.
    c.setPosition(9);
    c.select(QTextCursor::WordUnderCursor);
    e.setTextCursor(c);
    ranges expected;
    // The hits include "x.host" at 22, where the dot ends a word, and the one inside the comment
    // at 37. "hosts" at 13 and "myhost" in the last line are left out because only whole words
    // count.
    for (int i : {7, 22, 37, 48, text.size() - 4})
        expected.emplace_back(i, i + 4);
    EXPECT_EQ(colouredRanges(e, "#8F8"), expected);
    // The editor keeps the same half-open document ranges that it paints.
    EXPECT_EQ(e.highlightedWords, expected);

    // part of a word marks nothing
    select(e, 13, 16); // "hos" of hosts
    EXPECT_TRUE(colouredRanges(e, "#8F8").empty());
    // Comparing the full formats, not just the green ones, shows that the syntax ranges come back
    // unchanged in number, order and style.
    EXPECT_EQ(allFormats(e), before);

    // a word that is not one in the cursor's line marks nothing either
    select(e, 0, 6);
    // "select" occurs once in the text, so the one mark is the selected word itself.
    EXPECT_EQ(colouredRanges(e, "#8F8").size(), 1u); // select
    select(e, 7, 11);
    EXPECT_EQ(colouredRanges(e, "#8F8").size(), expected.size());
    // a text change takes them away, also from the lines that did not change
    moveCursor(e, 0);
    select(e, 7, 11);
    // A separate cursor edits the document without moving the editor's own cursor or selection, so
    // the marks have to go because of the text change and not because of a cursor move. The
    // insertion is in the last line, while marks also sit in the first two.
    QTextCursor edit(e.document());
    edit.setPosition(text.size());
    edit.insertText("x");
    EXPECT_TRUE(colouredRanges(e, "#8F8").empty());
    EXPECT_FALSE(e.wordsHighlighted());

    // The setting does not belong to this console, so it is switched back before the test ends and
    // later tests still get word marks.
    cfgSet("noWordHighlighting", true);
    select(e, 7, 11);
    EXPECT_TRUE(colouredRanges(e, "#8F8").empty());
    cfgSet("noWordHighlighting", false);
}

TEST(ConsoleEditor, BracketMarks)
{
    console e;
    e.setPlainText("f(a, (b))\nx) y\n(\n[a]\n)");
    const QStringList before = allFormats(e);
    const struct {
        int pos;
        ranges marked;
    } cases[] = {
        {2, {{1, 2}, {8, 9}}},   // right after the first opening bracket
        {1, {{1, 2}, {8, 9}}},   // right before it
        {5, {{5, 6}, {7, 8}}},   // the inner pair
        {9, {{1, 2}, {8, 9}}},   // after the last closing bracket
        {12, {}},                // after a closing bracket without partner
        {3, {}},                 // no bracket next to the cursor
        {15, {{15, 16}, {21, 22}}}, // over lines
        {18, {{17, 18}, {19, 20}}}, // square brackets
    };
    for (const auto& k : cases) {
        moveCursor(e, k.pos);
        // The marks are a red foreground, hence the true for fg. The expected list is exact, so
        // marks left over from the previous position would fail the case.
        EXPECT_EQ(colouredRanges(e, "#F00", true), k.marked) << k.pos;
        EXPECT_EQ(e.bracketsHighlighted, !k.marked.empty()) << k.pos;
    }
    // any key takes them away; the marks leave the formats as they were
    moveCursor(e, 2);
    // Shift alone changes neither the text nor the cursor, so here the key press itself has to
    // remove the marks.
    QTest::keyClick(e.edit(), Qt::Key_Shift);
    EXPECT_FALSE(e.bracketsHighlighted);
    EXPECT_EQ(allFormats(e), before);
    // Position 20 is right after the closing square bracket and sets marks; the move to 3, next to
    // no bracket, has to remove them without a key.
    moveCursor(e, 20);
    moveCursor(e, 3);
    EXPECT_EQ(allFormats(e), before);
}

TEST(ConsoleEditor, FindWrapsWithoutRegardToCase)
{
    console e;
    e.setPlainText("Host one\nhost two\nHOST three");
    e.findString("hOsT");
    // Three hits exist, so the fourth and fifth entries show the search starting again from the
    // top.
    const ranges hits = {{0, 4}, {9, 13}, {18, 22}, {0, 4}, {9, 13}};
    for (size_t i = 0; i < hits.size(); ++i) {
        // The first hit comes from findString() itself, so F3 is pressed from the second one on.
        if (i > 0)
            QTest::keyClick(e.edit(), Qt::Key_F3);
        // Anchor and position are compared instead of start and end, which also fixes the
        // direction: the cursor ends behind the hit, where the next search goes on.
        const std::pair<int, int> hit{e.textCursor().anchor(), e.textCursor().position()};
        EXPECT_EQ(hit, hits[i]) << i;
    }
    e.findString("nothing");
    EXPECT_EQ(e.textCursor().position(), 13); // no hit: no move
    // The text is remembered even when the search finds nothing, and the dialog opened next offers
    // it.
    EXPECT_EQ(e.lastSearch, "nothing");

    // Ctrl+F: the dialog with the last search; each Find searches
    QTest::keyClick(e.edit(), Qt::Key_F, Qt::ControlModifier);
    // The dialog is found as a child of the console. Though modal, it must open without blocking,
    // or the key press above would not return while it is open.
    auto* d = e.findChild<searchDialog*>();
    ASSERT_TRUE(d);
    EXPECT_EQ(d->windowTitle(), "Find string...");
    EXPECT_TRUE(d->isModal());
    EXPECT_EQ(d->edit()->text(), "nothing");
    // The old text comes selected, so typing replaces it.
    EXPECT_EQ(d->edit()->selectedText(), "nothing");
    d->edit()->setText("THREE");
    QPushButton* find = d->findChild<QPushButton*>();
    find->click();
    EXPECT_EQ(e.textCursor().selectedText(), "three");
    // The cursor stands behind "three" in the last line and "two" is in the second, so this click
    // has to wrap round.
    d->edit()->setText("two");
    find->click();
    EXPECT_EQ(e.textCursor().selectedText(), "two");
    EXPECT_TRUE(d->isVisible());
    d->close();
}

TEST(ConsoleEditor, FormatExplainAndAutocompleteKeys)
{
    console e;
    QSignalSpy logs(&e, &console::log);
    QSignalSpy explains(&e, &console::explainSignal);
    QSignalSpy completes(&e, &console::autocompleteSignal);

    e.setPlainText("select a, b from t where x = 1 and y = 2;\nselect 2 from dummy");
    QTest::keyClick(e.edit(), Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(e.edit(), Qt::Key_X, Qt::ControlModifier | Qt::ShiftModifier);
    // Without a selection both keys only log a message, so no explain signal may appear.
    ASSERT_EQ(logs.count(), 2);
    EXPECT_EQ(logs[0][0].toString(), "Select the statement manually first");
    EXPECT_EQ(logs[1][0].toString(), "You need to select the statement manually first");
    EXPECT_EQ(explains.count(), 0);

    // the first line with its line break
    select(e, 0, 42);
    QTest::keyClick(e.edit(), Qt::Key_X, Qt::ControlModifier | Qt::ShiftModifier);
    ASSERT_EQ(explains.count(), 1);
    // The selection of 42 characters is the 41 of the first line plus its line break. Both the
    // semicolon and the break are stripped before the statement is sent.
    EXPECT_EQ(explains[0][0].toString(), "select a, b from t where x = 1 and y = 2");

    // Explain leaves the selection in place, so the same statement is formatted without selecting
    // it again.
    QTest::keyClick(e.edit(), Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(e.toPlainText(), "select a,\n    b\nfrom t\nwhere x = 1\n    and y = 2;\nselect 2 from dummy");
    // The five formatted lines have 9, 5, 6, 11 and 14 characters, 45 in all, and five line breaks
    // make 50. The break before the second statement is thus still selected.
    EXPECT_EQ(e.textCursor().selectedText().size(), 50); // the formatted text stays selected
    // Formatting counts as one undo step.
    QTest::keyClick(e.edit(), Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(e.toPlainText(), "select a, b from t where x = 1 and y = 2;\nselect 2 from dummy");

    QTest::keyClick(e.edit(), Qt::Key_Space, Qt::ControlModifier);
    EXPECT_EQ(completes.count(), 1);
    // The first line has 12 blanks and the second 3, so a blank typed by the shortcut would change
    // the total.
    EXPECT_EQ(e.toPlainText().count(' '), 15); // no blank typed
}

TEST(ConsoleEditor, ContextMenuEntriesAndDeveloperEntries)
{
    console e;
    auto labels = [&e] {
        std::unique_ptr<QMenu> m(e.contextMenu());
        QStringList out;
        for (QAction* a : m->actions())
            out << (a->isSeparator() ? "-" : a->text());
        return out;
    };
    const QStringList standard{"Execute statement/selection\tF8",
                               "Execute without parsing\tAlt+F8",
                               "Execute but leave the results\tCtrl+F9",
                               "-",
                               "Open File in this console",
                               "Save File\tCtrl+S",
                               "-",
                               "Disconnect from the DB",
                               "(re)connecto to the DB",
                               "Generate cancel session sql", "Stop statement\tCtrl+Break",
                               "Close console\tCtrl+W",
                               "-",
                               "Explain Plan\tCtrl+Shift+X",
                               "Format SQL\tCtrl+Shift+O"};
    EXPECT_EQ(labels(), standard);
    cfgSet("dev", true);
    const QStringList dev{"-", "Test menu", "Generate test result", "Clear results", "Crash now!"};
    EXPECT_EQ(labels(), standard + dev);

    std::unique_ptr<QMenu> m(e.contextMenu());
    auto action = [&m](const QString& text) {
        for (QAction* a : m->actions())
            if (a->text() == text)
                return a;
        return static_cast<QAction*>(nullptr);
    };
    QSignalSpy modes(&e, &console::executionTriggered);
    action("Execute without parsing\tAlt+F8")->trigger();
    ASSERT_EQ(modes.count(), 1);
    EXPECT_EQ(modes[0][0].toString(), "no parsing");

    e.setPlainText("abc");
    select(e, 1, 2);
    action("Test menu")->trigger();
    EXPECT_EQ(e.toPlainText(), "a123c");
    // the crash entry raises a failure that nobody catches (the application's
    // crash handler takes it in the program). Its signal is emitted here, not
    // through QAction::trigger: Qt's widgets are built without exception support
    // and would leave their own guard behind when the failure passes through them.
    EXPECT_THROW(emit action("Crash now!")->triggered(false), std::runtime_error);
    cfgSet("dev", false);
}

TEST(ConsoleEditor, PasteOverASelectionKeepsTheColours)
{
    console e;
    e.setPlainText("xx yy");
    select(e, 0, 2);
    // The pasted word is a keyword and the "xx" it replaces is not, so the bold range can only
    // come from colouring the text again after the paste.
    QApplication::clipboard()->setText("select");
    QSignalSpy rehighlight(&e, &QPlainTextEditLN::rehighlightSig);
    QTest::keyClick(e.edit(), Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(e.toPlainText(), "select yy");
    EXPECT_EQ(rehighlight.count(), 1);
    const auto formats = e.document()->firstBlock().layout()->formats();
    // The size is asserted first because formats[0] is read below.
    ASSERT_EQ(formats.size(), 1);
    EXPECT_EQ(formats[0].start, 0);
    EXPECT_EQ(formats[0].length, 6);
    EXPECT_EQ(formats[0].format.fontWeight(), QFont::Bold);
}

TEST(ConsoleEditor, SyntaxColours)
{
    console e;
    e.setPlainText("SELECT 'a' || \"Name\" FROM t -- note\n"
                   "where x /* open\n"
                   "select still comment\n"
                   "end */ and y in (1)\n"
                   "order   by z /* one */ group by\n"
                   "union all select 'it''s -- no'");
    // the highlighter's ranges, in the order of the text
    auto block = [&e](int n) {
        QStringList out;
        for (const auto& r : e.document()->findBlockByNumber(n).layout()->formats())
            out << QString("%1+%2 %3%4")
                       .arg(r.start)
                       .arg(r.length)
                       .arg(r.format.foreground().color().name())
                       .arg(r.format.fontWeight() == QFont::Bold ? " bold" : "");
        return out;
    };
    EXPECT_EQ(block(0), (QStringList{"0+6 #880088 bold", "7+3 #0000ff", "14+6 #0000ff", "21+4 #880088 bold",
                                     "28+7 #008800"}));
    EXPECT_EQ(block(1), (QStringList{"0+5 #880088 bold", "8+7 #008800"}));
    EXPECT_EQ(block(2), (QStringList{"0+20 #008800"})); // the whole line is comment
    // "end" lies in the comment, "and" and "in" after it
    EXPECT_EQ(block(3), (QStringList{"0+6 #008800", "7+3 #880088 bold", "13+2 #880088 bold"}));
    EXPECT_EQ(block(4), (QStringList{"0+10 #880088 bold", "13+9 #008800", "23+8 #880088 bold"}));
    // 'it' and 's -- no' are literals, the line comment from -- wins over the second
    EXPECT_EQ(block(5), (QStringList{"0+9 #880088 bold", "10+6 #880088 bold", "17+7 #0000ff", "24+6 #008800"}));
    // The state carries an open block comment to the next line: 1 means the line ends inside one,
    // and 0 that it was closed.
    EXPECT_EQ(e.document()->findBlockByNumber(2).userState(), 1);
    EXPECT_EQ(e.document()->findBlockByNumber(3).userState(), 0);
}

TEST(ConsoleEditor, GutterPaintsOnlyTheStatementsLines)
{
    console e;
    // The height has to leave room for all nine lines, the eight written ones and the empty last
    // one, since each must show its number.
    e.resize(400, 300);
    QString text;
    for (int i = 1; i <= 8; ++i)
        text += QString("line %1\n").arg(i);
    e.setPlainText(text);
    LineNumberArea* g = e.gutter();
    auto inked = [&e, g] {
        // which text lines have numbers painted next to them
        QImage img(g->size(), QImage::Format_RGB32);
        img.fill(Qt::white);
        g->render(&img);
        std::vector<int> lines;
        const int h = g->lineHeight();
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x)
                if (qGray(img.pixel(x, y)) < 200) {
                    // The content offset is the gap above the first line; without subtracting it,
                    // pixel rows near a line's edge could be counted to the wrong line.
                    const int line = (y - int(e.edit()->contentOffset().y())) / h;
                    if (lines.empty() || lines.back() != line)
                        lines.push_back(line);
                    // One dark pixel is enough for a row. Rows run from top to bottom, so the line
                    // numbers come out in ascending order.
                    break;
                }
        lines.erase(std::unique(lines.begin(), lines.end()), lines.end());
        return lines;
    };
    e.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&e));
    EXPECT_EQ(inked(), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8}));
    g->fromLine = 3;
    g->toLine = 5;
    EXPECT_EQ(inked(), (std::vector<int>{2, 3, 4}));
}

// A console that notes when its destruction began.
class DyingConsole : public console {
public:
    explicit DyingConsole(bool& dying) : dying_(dying) {}
    ~DyingConsole() override { dying_ = true; }

private:
    bool& dying_;
};

TEST(ConsoleEditor, ClosingWithTheFocusInTheEditorReachesNoSlotOfTheDeadEditor)
{
    // a console whose editor has the focus is closed: the edit loses the focus
    // while the children go, and nothing of the editor may run then
    bool dying = false;
    int lateSignals = 0;
    QObject watcher;
    auto* e = new DyingConsole(dying);
    e->setPlainText("select 1 from dummy");
    e->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(e));
    QApplication::setActiveWindow(e);
    e->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([e] { return e->edit()->hasFocus(); }, 2000));
    const auto late = [&dying, &lateSignals] { lateSignals += dying ? 1 : 0; };
    QObject::connect(e, &QPlainTextEditLN::updateRequest, &watcher, late);
    QObject::connect(e, &QPlainTextEditLN::cursorPositionChanged, &watcher, late);
    QObject::connect(e, &QPlainTextEditLN::selectionChanged, &watcher, late);
    QObject::connect(e, &QPlainTextEditLN::textChanged, &watcher, late);
    delete e;
    EXPECT_TRUE(dying);
    EXPECT_EQ(lateSignals, 0);
}
