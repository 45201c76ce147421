// The console editor on its own: execution keys, tab switching, the statement
// highlight and its roll-back, the line-number gutter.
#include "consoles/sqlEditor.h"

#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <gtest/gtest.h>

namespace {

QStringList backgrounds(console& e, int n)
{
    QStringList out;
    for (const auto& r : e.document()->findBlockByNumber(n).layout()->formats())
        out << (r.format.hasProperty(QTextFormat::BackgroundBrush) ? r.format.background().color().name()
                                                                   : QStringLiteral("other"));
    return out;
}

std::vector<QStringList> allBackgrounds(console& e)
{
    std::vector<QStringList> out;
    for (int n = 0; n < e.document()->blockCount(); ++n)
        out.push_back(backgrounds(e, n));
    return out;
}

void moveCursor(console& e, int pos)
{
    QTextCursor c = e.textCursor();
    c.setPosition(pos);
    e.setTextCursor(c);
}

} // namespace

TEST(ConsoleEditor, F8AndF9WithModifiersChooseTheMode)
{
    console e;
    QSignalSpy modes(&e, &console::executionTriggered);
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
    ASSERT_EQ(modes.count(), int(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(modes[int(i)][0].toString(), cases[i].mode) << i;
    EXPECT_TRUE(e.toPlainText().isEmpty());

    QSignalSpy tabs(&e, &QPlainTextEditLN::tabSwitchSignal);
    QTest::keyClick(e.edit(), Qt::Key_3, Qt::AltModifier);
    ASSERT_EQ(tabs.count(), 1);
    EXPECT_EQ(tabs[0][0].toInt(), 2);
    EXPECT_TRUE(e.toPlainText().isEmpty());
}

TEST(ConsoleEditor, StatementHighlightRollsBackExactly)
{
    console e;
    e.setPlainText("aaa\nbbb\nccc\nddd");
    // block 1 carries a format of its own (as a syntax colour would)
    QTextLayout::FormatRange own;
    own.start = 0;
    own.length = 2;
    own.format.setFontWeight(QFont::Bold);
    e.document()->findBlockByNumber(1).layout()->setFormats({own});
    const auto before = allBackgrounds(e);

    e.manualSelect(1, 10, "#adf"); // "aa\nbbb\ncc"
    EXPECT_TRUE(e.manualSelection());
    EXPECT_EQ(backgrounds(e, 0), QStringList{"#aaddff"});
    EXPECT_EQ(backgrounds(e, 1), (QStringList{"other", "#aaddff"}));
    EXPECT_EQ(backgrounds(e, 3), QStringList{});
    e.manualSelect(4, 7, "#fcc");  // inside: marks the error line
    e.manualSelect(0, 5, "#f66");  // starts before the statement: refused
    e.manualSelect(9, 12, "#f66"); // ends after it: refused
    EXPECT_EQ(backgrounds(e, 1), (QStringList{"other", "#aaddff", "#ffcccc"}));
    EXPECT_EQ(backgrounds(e, 0), QStringList{"#aaddff"});
    EXPECT_EQ(e.manualSelectionPos(), std::make_pair(1, 10));

    moveCursor(e, 14); // any cursor move ends it
    EXPECT_FALSE(e.manualSelection());
    EXPECT_EQ(allBackgrounds(e), before);

    // an edit that adds a line above the highlight rolls it back before the lines move
    e.manualSelect(8, 11, "#adf");
    moveCursor(e, 0);
    EXPECT_EQ(allBackgrounds(e), before);
    e.manualSelect(8, 11, "#adf");
    QTest::keyClick(e.edit(), Qt::Key_Return);
    EXPECT_EQ(e.toPlainText(), "\naaa\nbbb\nccc\nddd");
    std::vector<QStringList> shifted = before;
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
    EXPECT_EQ(g->digits, 3);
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
    QTest::keyClick(e.edit(), Qt::Key_Return);
    EXPECT_EQ(g->label(9), 10);

    e.setPlainText(text.repeated(100));
    EXPECT_EQ(g->digits, 4);
}
