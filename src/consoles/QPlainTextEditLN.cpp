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

// ---------------------------------------------------------------------------
// Gutter

LineNumberArea::LineNumberArea(QPlainTextEditLN* owner, QPlainTextEdit* edit) : QWidget(owner), edit_(edit)
{
    setEditorFont(edit->font());
}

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
    digits = std::max(minWidth, int(QString::number(lines).size()));
    // the line count changed: relative numbering is over
    fromLine.reset();
    toLine.reset();
    setFixedWidth(digits * zeroWidth_ + 4);
    update();
}

QSize LineNumberArea::sizeHint() const
{
    return QSize(digits * zeroWidth_ + 4, 0);
}

void LineNumberArea::paintEvent(QPaintEvent*)
{
    if (lock_)
        return;
    lock_ = true;
    QPainter p(this);
    p.setFont(font_);
    p.setPen(QColor("#888"));
    auto* e = static_cast<PlainTextEdit*>(edit_);
    // viewport coordinates of the edit -> ours
    const int dy = e->viewport()->mapToGlobal(QPoint(0, 0)).y() - mapToGlobal(QPoint(0, 0)).y();
    const QFontMetrics fm(font_);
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
            p.drawText(width() - 2 - fm.horizontalAdvance(text), top + lineHeight_ - 1 - fm.descent(), text);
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
    if (event->modifiers() == Qt::AltModifier && key >= Qt::Key_1 && key <= Qt::Key_9) {
        emit tabSwitchSignal(key - Qt::Key_1);
        return;
    }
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
    if (rect.width() >= 20 || dy)
        gutter_->update();
}
