/*
 * Pairs an editing field with a strip of line numbers and adds keys that work on whole lines.
 * Apart from Alt+1 to Alt+9, a key press is offered to the outer widget's preview, then to the
 * line keys, then to an overridable hook, and only then to Qt's own handling. The line commands
 * edit the document through QTextCursor, so undo and change signals follow from the edits. A
 * changed line count or repainted area travels by signal to the strip, which resizes or repaints
 * itself.
 */
#include "consoles/QPlainTextEditLN.h"

#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>

#include <utility>

// ---------------------------------------------------------------------------
// Gutter

namespace {
constexpr int padding = 4; // pixels left and right of the numbers
}

LineNumberArea::LineNumberArea(QPlainTextEditLN* owner, QPlainTextEdit* edit) : QWidget(owner), edit_(edit)
{
    setEditorFont(edit->font());
}

// Measures the font once for painting and width, then recomputes the width through adjustWidth, so
// a font change ends relative numbering too.
void LineNumberArea::setEditorFont(const QFont& font)
{
    font_ = font;
    const QFontMetrics fm(font_);
    lineHeight_ = fm.height();
    zeroWidth_ = fm.horizontalAdvance(QLatin1Char('0'));
    adjustWidth(edit_->document()->blockCount());
}

std::optional<int> LineNumberArea::label(int blockNumber) const
{
    int n = blockNumber + 1;
    if (fromLine) {
        if (toLine && n > *toLine)
            return std::nullopt;
        n -= *fromLine - 1;
    }
    if (n <= 0)
        return std::nullopt;
    return n;
}

void LineNumberArea::adjustWidth(int lines)
{
    // With the default minimum, up to 999 lines fit three digits; 1000 lines widen the strip to
    // four.
    digits = std::max(minWidth, int(QString::number(lines).size()));
    // the line count changed: relative numbering is over
    fromLine.reset();
    toLine.reset();
    setFixedWidth(digits * zeroWidth_ + 2 * padding);
    update();
}

QSize LineNumberArea::sizeHint() const
{
    return QSize(digits * zeroWidth_ + 2 * padding, 0);
}

void LineNumberArea::paintEvent(QPaintEvent*)
{
    if (lock_)
        return;
    lock_ = true;
    QPainter p(this);
    p.setFont(font_);
    p.setPen(QColor("#888"));
    // The block geometry calls below are protected in QPlainTextEdit and made public by
    // PlainTextEdit, so edit_ has to be a PlainTextEdit.
    auto* e = static_cast<PlainTextEdit*>(edit_);
    // viewport coordinates of the edit -> ours
    const int dy = e->viewport()->mapToGlobal(QPoint(0, 0)).y() - mapToGlobal(QPoint(0, 0)).y();
    const QFontMetrics fm(font_);
    // Walks down from the first visible block and stops below the strip's bottom edge, so the cost
    // depends on what is on screen and not on the length of the text.
    for (QTextBlock b = e->firstVisibleBlock(); b.isValid(); b = b.next()) {
        const int top = int(e->blockBoundingGeometry(b).translated(e->contentOffset()).top()) + dy;
        if (top > height())
            break;
        const int n = b.blockNumber() + 1;
        if (fromLine && toLine && n > *toLine)
            break;
        if (!b.isVisible())
            continue;
        if (const std::optional<int> l = label(b.blockNumber())) {
            const QString text = QString::number(*l);
            p.drawText(width() - padding - fm.horizontalAdvance(text), top + lineHeight_ - 1 - fm.descent(), text);
        }
    }
    lock_ = false;
}

// ---------------------------------------------------------------------------
// Inner edit

PlainTextEdit::PlainTextEdit(QPlainTextEditLN* owner) : QPlainTextEdit(owner), owner_(owner) {}

void PlainTextEdit::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    // The modifiers must be Alt alone. Alt+1 emits 0 and Alt+9 emits 8; the owner's hooks never
    // see these keys.
    if (event->modifiers() == Qt::AltModifier && key >= Qt::Key_1 && key <= Qt::Key_9) {
        emit tabSwitchSignal(key - Qt::Key_1);
        return;
    }
    // The order matters: the preview sees the key before any change, and a line key or an override
    // that consumes it keeps both Qt's handling and editorKeyHandled from running.
    owner_->editorKeyPreview(event);
    if (owner_->lineKey(event))
        return;
    if (owner_->editorKeyPress(event))
        return;
    QPlainTextEdit::keyPressEvent(event);
    owner_->editorKeyHandled(event);
}

void PlainTextEdit::contextMenuEvent(QContextMenuEvent* event)
{
    owner_->editorContextMenu(event);
}

void PlainTextEdit::insertFromMimeData(const QMimeData* source)
{
    // Read before the paste, which replaces the selection and clears it.
    const bool overSelection = textCursor().hasSelection();
    QPlainTextEdit::insertFromMimeData(source);
    // the highlighter loses the colours of the block pasted into
    if (overSelection)
        emit owner_->rehighlightSig();
}

// ---------------------------------------------------------------------------
// Outer widget

QPlainTextEditLN::QPlainTextEditLN(QWidget* parent) : QWidget(parent)
{
    // The edit comes first because the gutter reads its font and line count when constructed.
    edit_ = new PlainTextEdit(this);
    gutter_ = new LineNumberArea(this, edit_);
    auto* box = new QHBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    box->addWidget(gutter_);
    box->addWidget(edit_);
    setFocusProxy(edit_);

    connect(edit_, &QPlainTextEdit::cursorPositionChanged, this, &QPlainTextEditLN::cursorPositionChanged);
    connect(edit_, &QPlainTextEdit::selectionChanged, this, &QPlainTextEditLN::selectionChanged);
    connect(edit_, &QPlainTextEdit::textChanged, this, &QPlainTextEditLN::textChanged);
    connect(edit_, &QPlainTextEdit::updateRequest, this, &QPlainTextEditLN::updateRequest);
    connect(edit_, &QPlainTextEdit::updateRequest, this, &QPlainTextEditLN::editUpdated);
    connect(edit_, &QPlainTextEdit::blockCountChanged, this, &QPlainTextEditLN::blockCountChanged);
    connect(edit_, &PlainTextEdit::tabSwitchSignal, this, &QPlainTextEditLN::tabSwitchSignal);
}

QPlainTextEditLN::~QPlainTextEditLN()
{
    disconnect(edit_, nullptr, this, nullptr);
}

void QPlainTextEditLN::setEditorFont(const QFont& f)
{
    edit_->setFont(f);
    gutter_->setEditorFont(f);
}

bool QPlainTextEditLN::editorKeyPress(QKeyEvent*)
{
    return false;
}

void QPlainTextEditLN::editorContextMenu(QContextMenuEvent* event)
{
    QMenu* menu = edit_->createStandardContextMenu();
    menu->exec(event->globalPos());
    delete menu;
}

void QPlainTextEditLN::blockCountChanged(int count)
{
    gutter_->adjustWidth(count);
}

void QPlainTextEditLN::editUpdated(const QRect& rect, int dy)
{
    // Narrow updates without scrolling, such as the blinking cursor's, are skipped, as they leave
    // the numbers as they were.
    if (rect.width() >= 20 || dy)
        gutter_->update();
}

// ---------------------------------------------------------------------------
// Line editing keys

namespace {

enum class lineKeyT { none, duplicate, up, down, indent, unindent, upper, lower };

lineKeyT lineKeyOf(const QKeyEvent* e)
{
    // Arrow keys can carry the keypad flag, which would make the exact comparisons below fail.
    const auto mods = e->modifiers() & ~Qt::KeypadModifier;
    const int key = e->key();
    if (mods == Qt::ControlModifier) {
        switch (key) {
        case Qt::Key_D:
            return lineKeyT::duplicate;
        case Qt::Key_Up:
            return lineKeyT::up;
        case Qt::Key_Down:
            return lineKeyT::down;
        case Qt::Key_U:
            return lineKeyT::lower;
        default:
            return lineKeyT::none;
        }
    }
    if (mods == (Qt::ControlModifier | Qt::ShiftModifier) && key == Qt::Key_U)
        return lineKeyT::upper;
    if (mods == Qt::NoModifier && key == Qt::Key_Tab)
        return lineKeyT::indent;
    // Qt usually delivers Shift+Tab as Key_Backtab; Key_Tab with Shift is accepted as well.
    if ((mods == Qt::ShiftModifier || mods == Qt::NoModifier) && key == Qt::Key_Backtab)
        return lineKeyT::unindent;
    if (mods == Qt::ShiftModifier && key == Qt::Key_Tab)
        return lineKeyT::unindent;
    return lineKeyT::none;
}

// The selected text with plain line breaks.
QString selected(const QTextCursor& c)
{
    // QTextCursor separates lines with U+2029 here, and soft breaks with U+2028, instead of a
    // newline.
    QString s = c.selectedText();
    s.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    s.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return s;
}

// The lines a multi-line Tab or Shift+Tab works on: from the selection's first
// line through the line holding its end, that one only if the selection does not
// end at its very start.
std::pair<QTextBlock, QTextBlock> selectedLines(const QTextCursor& c)
{
    QTextDocument* doc = c.document();
    const QTextBlock first = doc->findBlock(c.selectionStart());
    QTextBlock last = doc->findBlock(c.selectionEnd());
    // With lines ab and cd, a selection from 0 to 3 ends at the start of cd, so only ab counts.
    // indentLines leaves just such a selection, so pressing Tab again works on the same lines.
    if (last != first && c.selectionEnd() == last.position())
        last = last.previous();
    return {first, last};
}

} // namespace

bool QPlainTextEditLN::isLineKey(const QKeyEvent* event)
{
    return lineKeyOf(event) != lineKeyT::none;
}

bool QPlainTextEditLN::lineKey(QKeyEvent* event)
{
    switch (lineKeyOf(event)) {
    case lineKeyT::none:
        return false;
    case lineKeyT::duplicate:
        duplicate();
        break;
    case lineKeyT::up:
    case lineKeyT::down:
        swapLine(lineKeyOf(event) == lineKeyT::down);
        break;
    case lineKeyT::indent:
    case lineKeyT::unindent:
        indentLines(lineKeyOf(event) == lineKeyT::indent);
        break;
    case lineKeyT::upper:
    case lineKeyT::lower:
        changeCase(lineKeyOf(event) == lineKeyT::upper);
        break;
    }
    edit_->ensureCursorVisible();
    // True even when nothing changed, as for Ctrl+Up on the first line, so the key does not go on
    // to Qt's own handling.
    return true;
}

void QPlainTextEditLN::duplicate()
{
    QTextCursor c = textCursor();
    if (c.hasSelection()) {
        const QString text = selected(c);
        QTextCursor at(document());
        at.setPosition(c.position());
        at.insertText(text);
        return;
    }
    const QTextBlock b = c.block();
    QTextCursor at(b);
    at.movePosition(QTextCursor::EndOfBlock);
    at.insertText(QLatin1Char('\n') + b.text());
}

void QPlainTextEditLN::swapLine(bool down)
{
    const QTextCursor c = textCursor();
    const QTextBlock b = c.block();
    const QTextBlock other = down ? b.next() : b.previous();
    if (!other.isValid())
        return;
    const QTextBlock upper = down ? b : other, lower = down ? other : b;
    const QString moved = b.text(), stays = other.text();
    // length() counts the line break, so one is taken off. Example moving ab down past cde: from
    // is 0, to is 3 + 4 - 1 = 6, the text becomes cde and then ab, and start is 0 + 3 + 1 = 4, the
    // new place of ab.
    const int from = upper.position(), to = lower.position() + lower.length() - 1;
    const int start = down ? from + stays.size() + 1 : from;
    QTextCursor r(document());
    r.setPosition(from);
    r.setPosition(to, QTextCursor::KeepAnchor);
    // Replacing both lines by one insertion over the selection keeps the swap a single undo step.
    r.insertText(down ? stays + QLatin1Char('\n') + moved : moved + QLatin1Char('\n') + stays);
    r.setPosition(start);
    r.setPosition(start + moved.size(), QTextCursor::KeepAnchor);
    setTextCursor(r);
}

void QPlainTextEditLN::indentLines(bool indent)
{
    QTextCursor c = textCursor();
    QTextDocument* doc = document();
    const bool lines = c.hasSelection() && doc->findBlock(c.selectionStart()) != doc->findBlock(c.selectionEnd());
    if (indent && !lines) {
        c.insertText(QStringLiteral("    "));
        setTextCursor(c);
        return;
    }
    auto [first, last] = lines ? selectedLines(c) : std::make_pair(c.block(), c.block());
    // Both values stay valid through the edits: text changes only from the first line's start
    // onwards, and no line break is added or removed.
    const int firstPos = first.position();
    const int lastNumber = last.blockNumber();
    QTextCursor e(doc);
    e.beginEditBlock();
    for (QTextBlock b = first; b.isValid() && b.blockNumber() <= lastNumber; b = b.next()) {
        e.setPosition(b.position());
        if (indent) {
            e.insertText(QStringLiteral("    "));
            continue;
        }
        const QString t = b.text();
        // One leading tab goes, or else up to four spaces: a line with two leading spaces loses
        // two, and one without any is left alone.
        int n = 0;
        if (t.startsWith(QLatin1Char('\t')))
            n = 1;
        else
            while (n < 4 && n < t.size() && t.at(n) == QLatin1Char(' '))
                ++n;
        if (n > 0) {
            e.setPosition(b.position() + n, QTextCursor::KeepAnchor);
            e.removeSelectedText();
        }
    }
    e.endEditBlock();
    if (!lines)
        return;
    // select the lines worked on, with the last one's line break unless it ends the text
    const QTextBlock end = doc->findBlockByNumber(lastNumber);
    QTextCursor s(doc);
    s.setPosition(firstPos);
    s.setPosition(end.next().isValid() ? end.next().position() : end.position() + end.length() - 1,
                  QTextCursor::KeepAnchor);
    setTextCursor(s);
}

void QPlainTextEditLN::changeCase(bool upper)
{
    QTextCursor c = textCursor();
    if (!c.hasSelection())
        return;
    const int anchor = c.anchor(), pos = c.position();
    const QString text = selected(c);
    // The insertion replaces the selection and leaves the cursor behind the new text. The German
    // sharp s, for example, becomes SS in upper case, so one character turns into two and the old
    // positions no longer fit; the selection is then dropped.
    c.insertText(upper ? text.toUpper() : text.toLower());
    // keep the selection when the length did not change (it may for a few letters)
    if (c.position() - std::min(anchor, pos) == std::abs(pos - anchor)) {
        c.setPosition(anchor);
        c.setPosition(pos, QTextCursor::KeepAnchor);
    }
    setTextCursor(c);
}
