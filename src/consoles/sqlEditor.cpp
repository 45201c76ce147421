#include "consoles/sqlEditor.h"

#include "common/log.h"
#include "common/settings.h"
#include "consoles/sqlSplitter.h"

#include <QContextMenuEvent>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QMenu>
#include <QTextBlock>

namespace {

QFont editorFont()
{
    const int size = cfg<int>("console-fontSize", 10);
    QFont f(QStringLiteral("Consolas"));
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
    const auto mods = e->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
    return mods == Qt::NoModifier && !e->text().isEmpty() && e->text().at(0).isPrint();
}

} // namespace

console::console(QWidget* parent) : QPlainTextEditLN(parent)
{
    setEditorFont(editorFont());
    setEditorStyleSheet(QStringLiteral("selection-background-color: #48F"));
    setTabStopDistance(4 * QFontMetricsF(edit()->font()).horizontalAdvance(QLatin1Char(' ')));
    connect(this, &QPlainTextEditLN::cursorPositionChanged, this, &console::rollbackOnMove);
    connect(this, &QPlainTextEditLN::selectionChanged, this, &console::rollbackOnMove);
}

bool console::editorKeyPress(QKeyEvent* event)
{
    if (const std::optional<execMode> mode = execModeForKey(event->key(), event->modifiers())) {
        emit executionTriggered(execModeName(*mode));
        return true;
    }
    if (manualSelection() && editsText(event))
        clearManualSelection();
    return false;
}

void console::rollbackOnMove()
{
    if (manualSelection())
        clearManualSelection();
}

void console::manualSelect(int start, int stop, const QString& color)
{
    QTextDocument* doc = document();
    const int end = doc->characterCount() - 1;
    start = std::clamp(start, 0, end);
    stop = std::clamp(stop, start, end);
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
    setTextCursor(c);
    setFocus();
}

void console::editorContextMenu(QContextMenuEvent* event)
{
    QMenu menu(this);
    auto item = [&menu](const QString& text, auto&& fn) { connect(menu.addAction(text), &QAction::triggered, fn); };
    item(QStringLiteral("Execute statement/selection\tF8"), [this] { emit executionTriggered(execModeName(execMode::normal)); });
    item(QStringLiteral("Execute without parsing\tAlt+F8"), [this] { emit executionTriggered(execModeName(execMode::noParsing)); });
    item(QStringLiteral("Execute but leave the results\tCtrl+F9"),
         [this] { emit executionTriggered(execModeName(execMode::leaveResults)); });
    menu.addSeparator();
    item(QStringLiteral("Open File in this console"), [this] { emit openFileSignal(); });
    item(QStringLiteral("Save File\tCtrl+S"), [this] { emit saveFileSignal(); });
    menu.addSeparator();
    item(QStringLiteral("Disconnect from the DB"), [this] { emit disconnectSignal(); });
    item(QStringLiteral("(re)connecto to the DB"), [this] { emit connectSignal(); });
    item(QStringLiteral("Generate cancel session sql"), [this] { emit abortSignal(); });
    item(QStringLiteral("Close console\tCtrl+W"), [this] { emit closeSignal(); });
    menu.exec(event->globalPos());
}
