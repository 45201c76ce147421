#include "consoles/sqlEditor.h"

#include "common/log.h"
#include "common/settings.h"
#include "consoles/SQLSyntaxHighlighter.h"
#include "consoles/searchDialog.h"
#include "consoles/sqlFormatter.h"
#include "consoles/sqlSplitter.h"

#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMenu>
#include <QTextBlock>

#include <algorithm>
#include <climits>
#include <memory>
#include <stdexcept>

namespace {

QFont editorFont()
{
    const int size = cfg<int>("console-fontSize", 10);
    QFont f(QStringLiteral("Consolas"));
    // Without Consolas the system's fixed-width font is used, so columns still line up. A
    // configured size of zero or less becomes 10, because Qt accepts only positive point sizes.
    if (!QFontDatabase().families().contains(QStringLiteral("Consolas")))
        f = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    f.setPointSize(size > 0 ? size : 10);
    return f;
}

// Keys that change the text where the cursor is, possibly without moving it.
bool editsText(QKeyEvent* e)
{
    switch (e->key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
        return true;
    default:
        break;
    }
    if (e->matches(QKeySequence::Paste) || e->matches(QKeySequence::Cut) || e->matches(QKeySequence::Undo) ||
        e->matches(QKeySequence::Redo))
        return true;
    // Shift and the keypad flag still type a character, so they are masked out. With Ctrl, Alt or
    // Meta held, a key doesn't count as typing here; the editing shortcuts were matched above.
    const auto mods = e->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
    return mods == Qt::NoModifier && !e->text().isEmpty() && e->text().at(0).isPrint();
}

// A marked range carries this property with its kind.
constexpr int markProperty = QTextFormat::UserProperty + 0x516;

bool isWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

// Whether text holds word at i as a whole word.
bool wholeWordAt(const QString& text, int i, int n)
{
    // The text edges count as word borders. In "tab_1 tab" the word "tab" fails at 0, because '_'
    // follows it, and passes at 6, where 6 + 3 reaches the size 9.
    return (i == 0 || !isWordChar(text.at(i - 1))) && (i + n >= text.size() || !isWordChar(text.at(i + n)));
}

QString plainSelection(const QTextCursor& c)
{
    // Qt returns line breaks in a selection as Unicode separators, not '\n'. Each is swapped for
    // exactly one character, so the length doesn't change.
    QString s = c.selectedText();
    s.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    s.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return s;
}

bool isBracket(QChar c)
{
    return c == QLatin1Char('(') || c == QLatin1Char(')') || c == QLatin1Char('[') || c == QLatin1Char(']');
}

// The partner of the bracket at pos: forward for an opening one, backward for a
// closing one, counting nested brackets of the same kind; -1 when there is none.
int partnerBracket(QTextDocument* doc, int pos, QChar bracket)
{
    const bool forward = bracket == QLatin1Char('(') || bracket == QLatin1Char('[');
    const QChar open = bracket == QLatin1Char('(') || bracket == QLatin1Char(')') ? QLatin1Char('(') : QLatin1Char('[');
    const QChar close = open == QLatin1Char('(') ? QLatin1Char(')') : QLatin1Char(']');
    const QChar same = forward ? open : close, partner = forward ? close : open;
    int depth = 0;
    QTextBlock b = doc->findBlock(pos);
    // The scan starts beside the bracket, so the bracket itself isn't counted. The index may fall
    // outside the line (-1 or the line's size); the inner loop then does nothing and the scan goes
    // on in the neighbouring block.
    int i = pos - b.position() + (forward ? 1 : -1);
    while (b.isValid()) {
        const QString text = b.text();
        // INT_MAX stands for "from the end of this block", since the length is known only once the
        // text is read. An empty block gives -1 and is passed over.
        if (!forward && i == INT_MAX)
            i = text.size() - 1;
        // In "(a(b))" from position 0, the '(' at 2 raises depth to 1, the ')' at 4 lowers it to
        // 0, and the ')' at 5 finds depth 0 and is the partner.
        for (; i >= 0 && i < text.size(); i += forward ? 1 : -1) {
            const QChar c = text.at(i);
            if (c == same)
                ++depth;
            else if (c == partner && depth-- == 0)
                return b.position() + i;
        }
        b = forward ? b.next() : b.previous();
        i = forward ? 0 : INT_MAX;
    }
    return -1;
}

} // namespace

console::console(QWidget* parent) : QPlainTextEditLN(parent)
{
    setEditorFont(editorFont());
    setEditorStyleSheet(QStringLiteral("selection-background-color: #48F"));
    // The tab width is measured in the editor's font, so this must come after the font is set.
    setTabStopDistance(4 * QFontMetricsF(edit()->font()).horizontalAdvance(QLatin1Char(' ')));
    SQLSyntax = new SQLSyntaxHighlighter(document());
    connect(this, &QPlainTextEditLN::cursorPositionChanged, this, &console::cursorPositionChangedSignal);
    connect(this, &QPlainTextEditLN::selectionChanged, this, &console::consSelection);
    // Word marks are stored as text positions, which an edit makes stale, so any change of the
    // text drops them.
    connect(this, &QPlainTextEditLN::textChanged, this, [this] {
        if (!cfgTrue("noWordHighlighting"))
            rollbackWords();
    });
    // a paste over a selection loses the colours of its block
    connect(this, &QPlainTextEditLN::rehighlightSig, this,
            [this] { SQLSyntax->rehighlightBlock(textCursor().block()); });
}

void console::editorKeyPreview(QKeyEvent* event)
{
    // Delete can change the text and leave the cursor where it is, so the cursor signal alone
    // wouldn't end the manual selection.
    if (manualSelection() && (editsText(event) || isLineKey(event)))
        clearManualSelection();
    if (bracketsHighlighted)
        rollbackBrackets();
}

namespace {
// Ctrl+Pause is Ctrl+Break: X11 sends the Break key symbol, which Qt passes on as
// key 0 with the symbol as the native key.
bool isBreakKey(const QKeyEvent& e)
{
    constexpr quint32 xkBreak = 0xFF6B;
    return e.key() == Qt::Key_Pause || e.key() == Qt::Key_Cancel || (e.key() == 0 && e.nativeVirtualKey() == xkBreak);
}
} // namespace

bool console::editorKeyPress(QKeyEvent* event)
{
    if (const std::optional<execMode> mode = execModeForKey(event->key(), event->modifiers())) {
        emit executionTriggered(execModeName(*mode));
        return true;
    }
    const auto mods = event->modifiers() & ~Qt::KeypadModifier;
    const int key = event->key();
    if (mods == Qt::ControlModifier && key == Qt::Key_F)
        openSearch();
    else if (mods == Qt::NoModifier && key == Qt::Key_F3)
        findString();
    else if (mods == (Qt::ControlModifier | Qt::ShiftModifier) && key == Qt::Key_O)
        formatSelection();
    else if (mods == (Qt::ControlModifier | Qt::ShiftModifier) && key == Qt::Key_X)
        explainPlan();
    else if (mods == Qt::ControlModifier && key == Qt::Key_Space)
        emit autocompleteSignal();
    else if (mods == Qt::ControlModifier && isBreakKey(*event))
        emit stopSignal();
    else
        return false;
    return true;
}

// ---------------------------------------------------------------------------
// Word and bracket marks

void console::mark(const std::vector<std::pair<int, int>>& ranges, QTextCharFormat format, markKind kind)
{
    // Ranges must be in ascending order, as neighbours in one block are handled in a single pass.
    // A range belongs to the block where it starts and is cut at that block's end. With a block at
    // 10 of length 6, the range 12 to 14 becomes start 2, length 2.
    QTextDocument* doc = document();
    std::vector<QTextCursor>& blocks = kind == wordMark ? modifiedLayouts.words : modifiedLayouts.brackets;
    format.setProperty(markProperty, int(kind));
    size_t i = 0;
    while (i < ranges.size()) {
        const QTextBlock b = doc->findBlock(ranges[i].first);
        const int from = b.position(), to = b.position() + b.length() - 1;
        // setFormats replaces the whole list, so the existing formats are read first and the marks
        // appended; otherwise the syntax colours of the block would be lost.
        QVector<QTextLayout::FormatRange> formats = b.layout()->formats();
        for (; i < ranges.size() && ranges[i].first < to + 1; ++i) {
            QTextLayout::FormatRange r;
            r.start = ranges[i].first - from;
            r.length = std::min(ranges[i].second, to) - ranges[i].first;
            r.format = format;
            formats.append(r);
        }
        b.layout()->setFormats(formats);
        doc->markContentsDirty(b.position(), b.length());
        // A cursor is kept rather than a block number because Qt moves it along with edits, so the
        // rollback still finds the block after lines are added above it.
        if (blocks.empty() || blocks.back().position() != b.position())
            blocks.emplace_back(b);
    }
}

void console::rollback(std::vector<QTextCursor>& blocks, markKind kind)
{
    QTextDocument* doc = document();
    for (const QTextCursor& at : blocks) {
        const QTextBlock b = at.block();
        if (!b.isValid() || !b.layout()) {
            ::log("[W] block highlighting anti-crash skip...", 4);
            continue;
        }
        // Only formats tagged with this kind go. Syntax colours and marks of the other kind in the
        // same block stay.
        QVector<QTextLayout::FormatRange> formats = b.layout()->formats();
        const auto end = std::remove_if(formats.begin(), formats.end(), [kind](const QTextLayout::FormatRange& r) {
            return r.format.intProperty(markProperty) == kind;
        });
        if (end == formats.end())
            continue; // the highlighter has already replaced them
        formats.erase(end, formats.end());
        b.layout()->setFormats(formats);
        doc->markContentsDirty(b.position(), b.length());
    }
    blocks.clear();
}

void console::rollbackWords()
{
    // This runs on every text change, so it returns early when nothing is marked.
    if (highlightedWords.empty() && modifiedLayouts.words.empty())
        return;
    rollback(modifiedLayouts.words, wordMark);
    highlightedWords.clear();
}

void console::rollbackBrackets()
{
    if (!bracketsHighlighted && modifiedLayouts.brackets.empty())
        return;
    rollback(modifiedLayouts.brackets, bracketMark);
    bracketsHighlighted = false;
}

void console::consSelection()
{
    if (manualSelection())
        clearManualSelection();
    // The lock keeps this from running again while marks are being set, and keeps findString from
    // marking each hit as a selected word.
    if (cfgTrue("noWordHighlighting") || lock)
        return;
    const QTextCursor c = textCursor();
    const QString word = c.selectedText();
    rollbackWords();
    // A selection across lines contains a separator, which is no word character, so it ends here
    // with the old marks already removed.
    if (word.isEmpty() || !std::all_of(word.begin(), word.end(), isWordChar))
        return;
    // The cursor's own line is checked before the whole text is searched. Selecting "tab" inside
    // "table" marks nothing, unless that line also holds "tab" as a separate word.
    const QString line = c.block().text();
    bool inLine = false;
    for (int i = line.indexOf(word); i >= 0 && !inLine; i = line.indexOf(word, i + 1))
        inLine = wholeWordAt(line, i, word.size());
    if (!inLine)
        return;
    lock = true;
    // Each line break is one character here and one position in the document, so string indexes
    // serve directly as document positions.
    const QString text = toPlainText();
    std::vector<std::pair<int, int>> found;
    for (int i = text.indexOf(word); i >= 0; i = text.indexOf(word, i + word.size()))
        if (wholeWordAt(text, i, word.size()))
            found.emplace_back(i, i + word.size());
    QTextCharFormat f;
    f.setBackground(QColor("#8F8"));
    mark(found, f, wordMark);
    highlightedWords = std::move(found);
    lock = false;
}

void console::cursorPositionChangedSignal()
{
    if (manualSelection())
        clearManualSelection();
    if (cfgTrue("noBracketsHighlighting"))
        return;
    rollbackBrackets();
    QTextDocument* doc = document();
    const int pos = textCursor().position();
    int at = -1;
    // The bracket before the cursor takes precedence: between ')' and '(' in ")(" the ')' is
    // matched.
    if (pos > 0 && isBracket(doc->characterAt(pos - 1)))
        at = pos - 1;
    else if (isBracket(doc->characterAt(pos)))
        at = pos;
    if (at < 0)
        return;
    const int partner = partnerBracket(doc, at, doc->characterAt(at));
    if (partner < 0)
        return;
    QTextCharFormat f;
    f.setForeground(QColor("#F00"));
    // The partner may lie on either side, so the pair is sorted to meet the ascending order that
    // mark needs.
    mark({{std::min(at, partner), std::min(at, partner) + 1}, {std::max(at, partner), std::max(at, partner) + 1}}, f,
         bracketMark);
    bracketsHighlighted = true;
}

// ---------------------------------------------------------------------------
// Find, format, explain

void console::findString(const QString& str)
{
    // A null string repeats the last search. An empty one that isn't null replaces it, and nothing
    // is searched.
    if (!str.isNull())
        lastSearch = str;
    if (lastSearch.isEmpty())
        return;
    lock = true;
    // The search ignores case and starts at the cursor, which stands at the end of the previous
    // hit, so repeating it moves on. Past the last hit it wraps to the beginning.
    QTextCursor hit = document()->find(lastSearch, textCursor().position());
    if (hit.isNull())
        hit = document()->find(lastSearch, 0);
    if (!hit.isNull())
        setTextCursor(hit);
    lock = false;
}

void console::openSearch()
{
    auto* d = new searchDialog(this, lastSearch);
    d->setAttribute(Qt::WA_DeleteOnClose);
    connect(d, &searchDialog::findSignal, this, [this](const QString& s) { findString(s); });
    d->show();
}

void console::formatSelection()
{
    QTextCursor c = textCursor();
    if (!c.hasSelection()) {
        emit log(QStringLiteral("Select the statement manually first"));
        return;
    }
    const QString text = plainSelection(c);
    QString out = QString::fromStdString(formatSql(text.toStdString(), sqlFormatOptions{4}));
    if (text.endsWith(QLatin1Char('\n')))
        out += QLatin1Char('\n');
    // The start is taken before the insertion, which replaces the selection and moves the cursor.
    // The new text is then selected from there, ready to be run or formatted again.
    const int start = c.selectionStart();
    c.insertText(out);
    c.setPosition(start);
    c.setPosition(start + out.size(), QTextCursor::KeepAnchor);
    setTextCursor(c);
}

void console::explainPlan()
{
    const QTextCursor c = textCursor();
    if (!c.hasSelection()) {
        emit log(QStringLiteral("You need to select the statement manually first"));
        return;
    }
    QString st = plainSelection(c).trimmed();
    // Trimming after each cut also removes semicolons with blanks between them: "select 1; ;"
    // becomes "select 1;" and then "select 1".
    while (st.endsWith(QLatin1Char(';'))) {
        st.chop(1);
        st = st.trimmed();
    }
    emit explainSignal(st);
}

void console::manualSelect(int start, int stop, const QString& color)
{
    QTextDocument* doc = document();
    // The character count includes the final block separator, so one less is the last valid cursor
    // position. A stop before start is raised to start.
    const int end = doc->characterCount() - 1;
    start = std::clamp(start, 0, end);
    stop = std::clamp(stop, start, end);
    // Read before select, which may change the state. Formats are saved only when no selection was
    // active; later the layouts already carry the mark colour, and saving them would make it
    // outlast the selection.
    const bool update = highlight_.active();
    if (!highlight_.select(start, stop))
        return;
    QTextCharFormat fmt;
    fmt.setBackground(QColor(color));
    const QTextBlock last = doc->findBlock(stop);
    for (QTextBlock b = doc->findBlock(start); b.isValid(); b = b.next()) {
        QTextLayout* layout = b.layout();
        QVector<QTextLayout::FormatRange> formats = layout->formats();
        if (!update)
            manualStylesRB.push_back({b.blockNumber(), formats});
        // The range is cut to each block. For 90 to 110 and a block at 100 of length 21, from is 0
        // and to is 10. An empty line gets no format.
        const int from = std::max(start, b.position()) - b.position();
        const int to = std::min(stop, b.position() + b.length() - 1) - b.position();
        if (to > from) {
            QTextLayout::FormatRange r;
            r.start = from;
            r.length = to - from;
            r.format = fmt;
            formats.append(r);
            layout->setFormats(formats);
            doc->markContentsDirty(b.position(), b.length());
        }
        if (b == last)
            break;
    }
    viewport()->update();
}

void console::clearManualSelection()
{
    QTextDocument* doc = document();
    for (const BlockFormats& rb : manualStylesRB) {
        QTextBlock b = doc->findBlockByNumber(rb.block);
        if (!b.isValid()) {
            ::log("[W] block highlighting anti-crash skip...", 4);
            continue;
        }
        // The complete saved list goes back, which removes the manual colour along with anything
        // else added to the block since it was saved.
        b.layout()->setFormats(rb.formats);
        doc->markContentsDirty(b.position(), b.length());
    }
    manualStylesRB.clear();
    highlight_.clear();
    viewport()->update();
}

void console::insertTextS(const QString& text)
{
    QTextCursor c = textCursor();
    c.removeSelectedText();
    c.insertText(text);
    // textCursor returns a copy, so the editor's own cursor has to be set to end up behind the
    // inserted text.
    setTextCursor(c);
    setFocus();
}

void console::editorContextMenu(QContextMenuEvent* event)
{
    // The menu's parent is the editor, which would keep every opened menu until it is destroyed
    // itself. Owning it here frees it once exec returns.
    std::unique_ptr<QMenu> menu(contextMenu());
    menu->exec(event->globalPos());
}

QMenu* console::contextMenu()
{
    auto* menu = new QMenu(this);
    auto item = [menu](const QString& text, auto&& fn) { connect(menu->addAction(text), &QAction::triggered, fn); };
    item(QStringLiteral("Execute statement/selection\tF8"), [this] { emit executionTriggered(execModeName(execMode::normal)); });
    item(QStringLiteral("Execute without parsing\tAlt+F8"), [this] { emit executionTriggered(execModeName(execMode::noParsing)); });
    item(QStringLiteral("Execute but leave the results\tCtrl+F9"),
         [this] { emit executionTriggered(execModeName(execMode::leaveResults)); });
    menu->addSeparator();
    item(QStringLiteral("Open File in this console"), [this] { emit openFileSignal(); });
    item(QStringLiteral("Save File\tCtrl+S"), [this] { emit saveFileSignal(); });
    menu->addSeparator();
    item(QStringLiteral("Disconnect from the DB"), [this] { emit disconnectSignal(); });
    item(QStringLiteral("(re)connecto to the DB"), [this] { emit connectSignal(); });
    item(QStringLiteral("Generate cancel session sql"), [this] { emit abortSignal(); });
    QAction* stop = menu->addAction(QStringLiteral("Stop statement\tCtrl+Break"));
    stop->setEnabled(stopEnabled_);
    connect(stop, &QAction::triggered, this, &console::stopSignal);
    item(QStringLiteral("Close console\tCtrl+W"), [this] { emit closeSignal(); });
    menu->addSeparator();
    item(QStringLiteral("Explain Plan\tCtrl+Shift+X"), [this] { explainPlan(); });
    item(QStringLiteral("Format SQL\tCtrl+Shift+O"), [this] { formatSelection(); });
    if (cfgTrue("dev")) {
        menu->addSeparator();
        item(QStringLiteral("Test menu"), [this] { insertTextS(QStringLiteral("123")); });
        item(QStringLiteral("Generate test result"), [this] { emit generateTestResultSignal(); });
        item(QStringLiteral("Clear results"), [this] { emit clearResultsSignal(); });
        item(QStringLiteral("Crash now!"), [] {
            ::log("Im going to crash!!");
            throw std::runtime_error("Crash now! (the developer menu asked for it)");
        });
    }
    return menu;
}
