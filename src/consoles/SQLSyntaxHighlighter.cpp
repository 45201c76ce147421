/*
 * Colours one line of SQL text at a time for Qt's highlighter. The constructor builds the list of
 * patterns once; highlightBlock then marks the block comments, whose open or closed end passes to
 * the next line as the block state, and lays the patterns over what is left. Patterns run in list
 * order and a later format replaces an earlier one, so their order decides the colour where
 * matches overlap.
 */
#include "consoles/SQLSyntaxHighlighter.h"

#include <QTextDocument>
#include <algorithm>
#include <utility>
#include <vector>

namespace {

QTextCharFormat colour(const char* name, bool bold = false)
{
    QTextCharFormat f;
    f.setForeground(QColor(name));
    if (bold)
        f.setFontWeight(QFont::Bold);
    return f;
}

} // namespace

const QStringList& SQLSyntaxHighlighter::keywords()
{
    static const QStringList list{
        "select", "from",  "order\\s+by", "group\\s+by", "where", "inner",  "left",      "right",   "outer",
        "join",   "as",    "on",          "with",        "distinct", "create", "drop",   "procedure", "table",
        "truncate", "function", "where", "asc",       "desc",   "case",   "when",      "else",    "and",
        "or",     "like",  "round",       "count",       "sum",   "min",    "max",       "avg",     "update",
        "delete", "insert", "into",       "call",        "commit", "rollback", "alter",  "view",    "do",
        "begin",  "end",   "then",        "if",          "in",    "not",    "between",   "having",  "union\\s+all",
        "union",  "except"};
    return list;
}

SQLSyntaxHighlighter::SQLSyntaxHighlighter(QTextDocument* document) : QSyntaxHighlighter(document)
{
    comment_ = colour("#080");
    // All keywords share one format and match whole words only, so one pattern of
    // alternatives colours exactly what one pattern per keyword would (longer
    // phrases first, so that "union all" is taken as a whole).
    QStringList words = keywords();
    // The sort is stable, so within the phrases and within the single words the order of the list
    // is kept.
    std::stable_sort(words.begin(), words.end(),
                     [](const QString& a, const QString& b) { return a.contains('\\') && !b.contains('\\'); });
    words.removeDuplicates();
    rules_.push_back({QRegularExpression("\\b(?:" + words.join('|') + ")\\b", QRegularExpression::CaseInsensitiveOption),
                      colour("#808", true)});
    // Coming after the keywords, the quoted patterns repaint a keyword inside quotes: in 'select'
    // the word ends up blue. The lazy .*? ends a literal at the nearest quote, so 'a', 'b' gives
    // two matches.
    rules_.push_back({QRegularExpression("\\'.*?\\'"), colour("#00F")});
    rules_.push_back({QRegularExpression("\".+?\""), colour("#00F")});
    rules_.push_back({QRegularExpression("--.+"), comment_});
    for (rule& r : rules_)
        r.pattern.optimize();
}

void SQLSyntaxHighlighter::highlightBlock(const QString& text)
{
    // 1. block comments
    std::vector<std::pair<int, int>> comments; // start, length
    setCurrentBlockState(0);
    int start = previousBlockState() == 1 ? 0 : text.indexOf(QLatin1String("/*"));
    bool continued = previousBlockState() == 1;
    while (start >= 0) {
        const int end = text.indexOf(QLatin1String("*/"), continued ? start : start + 2);
        int length;
        if (end < 0) {
            setCurrentBlockState(1);
            length = text.size() - start;
        } else {
            length = end - start + 2;
        }
        setFormat(start, length, comment_);
        comments.emplace_back(start, length);
        continued = false;
        start = text.indexOf(QLatin1String("/*"), start + length);
    }
    // A line that is one whole comment needs no patterns. An empty line within a comment also ends
    // here, with state 1 already passed on.
    if (!comments.empty() && comments.front().first == 0 && comments.front().second >= text.size())
        return;

    // 2. keywords, literals, names, line comments: matches that start in a block
    // comment are left alone
    auto inComment = [&comments](int pos) {
        for (const auto& c : comments)
            if (pos >= c.first && pos < c.first + c.second)
                return true;
        return false;
    };
    for (const rule& r : rules_) {
        QRegularExpressionMatchIterator it = r.pattern.globalMatch(text);
        while (it.hasNext()) {
            const QRegularExpressionMatch m = it.next();
            if (!inComment(m.capturedStart()))
                setFormat(m.capturedStart(), m.capturedLength(), r.format);
        }
    }
}
