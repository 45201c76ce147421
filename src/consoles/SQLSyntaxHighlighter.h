#pragma once
// Syntax colours of the console editor, per text block (line): block comments
// (carried from line to line by the block state 1), then keywords, quoted
// literals and names, and line comments.
#include <QRegularExpression>
#include <QSyntaxHighlighter>
#include <QTextCharFormat>

class SQLSyntaxHighlighter : public QSyntaxHighlighter {
    Q_OBJECT
public:
    explicit SQLSyntaxHighlighter(QTextDocument* document);

    // The keywords in the order in which they are coloured (multi-word ones with
    // \s+ between the words).
    static const QStringList& keywords();

protected:
    void highlightBlock(const QString& text) override;

private:
    struct rule {
        QRegularExpression pattern;
        QTextCharFormat format;
    };
    QVector<rule> rules_;
    QTextCharFormat comment_;
};
