#pragma once
// A plain-text editor with a line-number gutter: the gutter (LineNumberArea) and
// the edit (PlainTextEdit) side by side in one widget. The outer widget forwards
// the usual QPlainTextEdit calls and signals to the inner edit.
//
// The gutter can number a range of lines relatively (fromLine..toLine, counted
// from 1): those lines then show 1, 2, 3 ... and no other line shows a number.
// Any change of the line count ends the relative numbering.
//
// The edit has the line editing keys of the console (Ctrl+D duplicates, Ctrl+Up and
// Ctrl+Down move a line, Tab and Shift+Tab indent selected lines, Ctrl+U and
// Ctrl+Shift+U change case, Alt+1..9 switch tabs), each one undo step.
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QWidget>
#include <optional>

class QPlainTextEditLN;

class LineNumberArea : public QWidget {
    Q_OBJECT
public:
    LineNumberArea(QPlainTextEditLN* owner, QPlainTextEdit* edit);

    int minWidth = 3;                // digits at least
    int digits = 3;                  // digits in use
    std::optional<int> fromLine;     // first editor line (from 1) numbered 1
    std::optional<int> toLine;       // last editor line numbered

    // The number shown next to block n (counted from 0), or nothing.
    std::optional<int> label(int blockNumber) const;
    // Width for a text of the given number of lines.
    void adjustWidth(int lines);
    void setEditorFont(const QFont& font);
    int lineHeight() const { return lineHeight_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QPlainTextEdit* edit_;
    QFont font_;
    int lineHeight_ = 0;
    int zeroWidth_ = 0;
    bool lock_ = false;
};

// The inner edit: hands key presses to its owner first (editor keys, Alt+digit)
// and keeps the owner's context menu.
class PlainTextEdit : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit PlainTextEdit(QPlainTextEditLN* owner);

    using QPlainTextEdit::firstVisibleBlock;
    using QPlainTextEdit::blockBoundingGeometry;
    using QPlainTextEdit::blockBoundingRect;
    using QPlainTextEdit::contentOffset;

signals:
    void tabSwitchSignal(int index);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;

private:
    QPlainTextEditLN* owner_;
};

class QPlainTextEditLN : public QWidget {
    Q_OBJECT
public:
    explicit QPlainTextEditLN(QWidget* parent = nullptr);
    // Cuts the inner edit's signals off first: destroying the children later
    // takes the focus from the edit, which repaints and emits while this is no
    // longer a QPlainTextEditLN.
    ~QPlainTextEditLN() override;

    PlainTextEdit* edit() const { return edit_; }
    LineNumberArea* gutter() const { return gutter_; }

    // Forwarded to the inner edit.
    QTextDocument* document() const { return edit_->document(); }
    QTextCursor textCursor() const { return edit_->textCursor(); }
    void setTextCursor(const QTextCursor& c) { edit_->setTextCursor(c); }
    QString toPlainText() const { return edit_->toPlainText(); }
    void setPlainText(const QString& text) { edit_->setPlainText(text); }
    QWidget* viewport() const { return edit_->viewport(); }
    QScrollBar* verticalScrollBar() const { return edit_->verticalScrollBar(); }
    QScrollBar* horizontalScrollBar() const { return edit_->horizontalScrollBar(); }
    QTextBlock firstVisibleBlock() const { return edit_->firstVisibleBlock(); }
    void setLineWrapMode(QPlainTextEdit::LineWrapMode m) { edit_->setLineWrapMode(m); }
    void setTabStopDistance(qreal d) { edit_->setTabStopDistance(d); }
    void setEditorStyleSheet(const QString& s) { edit_->setStyleSheet(s); }
    void setEditorFont(const QFont& f);
    void setFocus() { edit_->setFocus(); }

    // Called by the inner edit first for every key (before anything changes).
    virtual void editorKeyPreview(QKeyEvent*) {}
    // The line editing keys: Ctrl+D, Ctrl+Up/Down, Tab and Shift+Tab over lines,
    // Ctrl+U and Ctrl+Shift+U. True when the key was one of them and done.
    bool lineKey(QKeyEvent* event);
    static bool isLineKey(const QKeyEvent* event);
    // Called by the inner edit after the line keys, before its own handling of a
    // key; true when the key was consumed.
    virtual bool editorKeyPress(QKeyEvent* event);
    // Called by the inner edit after its own handling of a key.
    virtual void editorKeyHandled(QKeyEvent* event) {}
    // The inner edit's context menu.
    virtual void editorContextMenu(QContextMenuEvent* event);

signals:
    void cursorPositionChanged();
    void selectionChanged();
    void textChanged();
    void updateRequest(const QRect& rect, int dy);
    void tabSwitchSignal(int index);
    void rehighlightSig();

private:
    void duplicate();
    void swapLine(bool down);
    void indentLines(bool indent);
    void changeCase(bool upper);

    void blockCountChanged(int count);
    void editUpdated(const QRect& rect, int dy);

    PlainTextEdit* edit_;
    LineNumberArea* gutter_;
};
