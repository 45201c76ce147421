/*
 * Turns the text of a statement or of a server failure into small values that the caller acts on:
 * a list of statements, a number, a limit or character ranges. The functions keep nothing between
 * calls, and only the fetch limit and the unmasking read settings. parseErrorPosition supplies the
 * numbers that errorMarksFor converts from statement-relative to document-relative ranges.
 * statementHighlight is the one piece with state: it remembers the range that later ranges have to
 * fit into.
 */
#include "consoles/sqlRules.h"

#include "common/log.h"
#include "common/settings.h"

#include <QRegularExpression>

#include <string>
#include <vector>

namespace {
// The first 128 characters with line feeds and tabs turned into spaces.
QString flatHead(const QString& sql)
{
    QString s = sql.left(128);
    s.replace('\n', ' ').replace('\t', ' ');
    return s;
}
} // namespace

std::optional<QStringList> explainPlanCacheRewrite(const QString& sql)
{
    // N is kept as text, so its size does not matter. Only blanks may follow it: a trailing
    // semicolon prevents the match.
    static const QRegularExpression re(R"(explain\s+plan\s+for\s+sql\s+plan\s+cache\s+entry\s+(\d+)\s*$)",
                                       QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(sql);
    if (!m.hasMatch())
        return std::nullopt;
    const QString n = m.captured(1);
    // The order matters: the explain stores rows under the name, the select reads them, and only
    // then are they deleted and committed. For N = 42 the name is st$42. None of the four matches
    // the expression above, so running them does not trigger another rewrite.
    return QStringList{
        QStringLiteral("explain plan set statement_name = 'st$%1' for sql plan cache entry %1").arg(n),
        QStringLiteral("select * from explain_plan_table where statement_name = 'st$%1'").arg(n),
        QStringLiteral("delete from explain_plan_table where statement_name = 'st$%1'").arg(n),
        QStringLiteral("commit"),
    };
}

QString executeEcho(const QString& sql)
{
    QString s = flatHead(sql);
    // A single pass that does not look at its own result again: eight blanks become two. The dots
    // below depend on the length of the original text, not of the shortened one.
    s.replace(QStringLiteral("    "), QStringLiteral(" "));
    return QStringLiteral("Execute: ") + s + (sql.size() > 128 ? QStringLiteral("...") : QString());
}

std::optional<int> sleepSeconds(const QString& sql)
{
    // The match runs on the flattened head, so a line feed after the parenthesis has become a
    // blank and prevents it. Digits too large for an int give nullopt as well.
    static const QRegularExpression re(R"(^sleep\s?\(\s*(\d+)\s*\)$)");
    const auto m = re.match(flatHead(sql));
    if (!m.hasMatch())
        return std::nullopt;
    bool ok = false;
    const int n = m.captured(1).toInt(&ok);
    return ok ? std::optional<int>(n) : std::nullopt;
}

fetchLimit statementFetchLimit(const QString& sql)
{
    static const QRegularExpression re(R"(^\s*select\s+top\s+(\d+))", QRegularExpression::CaseInsensitiveOption);
    const auto m = re.match(sql);
    bool ok = false;
    // ok stays false without a match and when N overflows 64 bits; both cases fall back to the
    // setting.
    const qlonglong n = m.hasMatch() ? m.captured(1).toLongLong(&ok) : 0;
    if (ok)
        return {n, true};
    return {cfg<int64_t>("resultSize", 1000), false};
}

QString devUnmask(const QString& sql)
{
    if (!cfgTrue("dev"))
        return sql;
    QString s = sql;
    const auto host = cfg<std::vector<std::string>>("maphost", {});
    // The quotes are part of the search text, so only a whole literal is replaced. A setting with
    // fewer than two entries skips its step.
    if (host.size() >= 2)
        s.replace("'" + QString::fromStdString(host[1]) + "'", "'" + QString::fromStdString(host[0]) + "'");
    const auto port = cfg<std::vector<std::string>>("mapport", {});
    if (port.size() >= 2) {
        const QString actual = QString::fromStdString(port[0]), shown = QString::fromStdString(port[1]);
        s.replace(" = " + shown, " = " + actual);
        s.replace("=" + shown, "=" + actual);
    }
    return s;
}

errorPosition parseErrorPosition(const QString& failure)
{
    errorPosition r;
    const int lineAt = failure.indexOf(QStringLiteral(": line "));
    const int posAt = failure.indexOf(QStringLiteral(" pos "));
    r.markers = lineAt >= 0 || posAt >= 0;
    auto number = [&](int at, int skip, QChar terminator) -> std::optional<int> {
        if (at < 0)
            return std::nullopt;
        const int from = at + skip;
        const int end = failure.indexOf(terminator, from);
        if (end < 0)
            return std::nullopt;
        const QString text = failure.mid(from, end - from);
        bool ok = false;
        const int v = text.toInt(&ok);
        if (!ok) {
            log("[w] ValueError exception: [" + text.toStdString() + "]");
            return std::nullopt;
        }
        return v;
    };
    r.line = number(lineAt, 7, ' ');
    r.pos = number(posAt, 5, ')');
    return r;
}

std::optional<errorMarks> errorMarksFor(const QString& failure, const QString& text, int stmtStart, int stmtStop)
{
    const errorPosition ep = parseErrorPosition(failure);
    if (!ep.markers)
        return std::nullopt;
    auto lineOf = [&](int pos) { return 1 + int(QStringView(text).left(pos).count('\n')); };
    errorMarks m;
    m.fromLine = lineOf(stmtStart);
    m.toLine = lineOf(stmtStop);
    if (ep.line && m.toLine > m.fromLine && *ep.line >= 1) {
        // the start of document line fromLine + L - 1
        int lineStart = 0;
        int n = m.fromLine + *ep.line - 2; // line feeds to pass
        while (n > 0 && lineStart >= 0) {
            lineStart = text.indexOf('\n', lineStart);
            if (lineStart >= 0)
                ++lineStart;
            --n;
        }
        if (lineStart >= 0) {
            int lineEnd = text.indexOf('\n', lineStart);
            if (lineEnd < 0)
                lineEnd = text.size();
            m.lineRange = std::make_pair(lineStart, std::min(lineEnd, stmtStop));
        }
    }
    // Positions count from 1, so pos 1 marks the character at stmtStart itself.
    if (ep.pos)
        m.charRange = std::make_pair(stmtStart + *ep.pos - 1, stmtStart + *ep.pos);
    return m;
}

bool statementHighlight::select(int start, int stop)
{
    // The first range is taken unchecked and stays the limit until clear(). After 10:50, 20:21 is
    // accepted and 5:12 refused; accepted ranges do not change the stored one.
    if (!active_) {
        active_ = true;
        start_ = start;
        stop_ = stop;
        return true;
    }
    if (start < start_ || stop > stop_) {
        log("[W] Attemt to change formatting (" + std::to_string(start) + ":" + std::to_string(stop) +
                ") outside already existing one (" + std::to_string(start_) + ":" + std::to_string(stop_) + ")!",
            2);
        return false;
    }
    return true;
}
