/*
 * Turns editor text into the statements to run. planExecution chooses the way: the manual modes
 * take the selection untouched, a selection in normal mode goes through statementsInRange, and a
 * bare cursor through statementAtCursor. The last two share one character scanner, which asks the
 * two block tests whether a semicolon splits. The mode functions translate keys and names into the
 * mode that planExecution receives.
 */
#include "consoles/sqlSplitter.h"

#include <QRegularExpression>

#include <algorithm>

namespace {

const QRegularExpression::PatternOptions kOptions =
    QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption;

bool isBlank(QChar c) { return c == ' ' || c == '\n' || c == '\t'; }

// One pass over text[from, to). With a cursor it stops at the statement that holds
// it and returns at most that one; without, it returns every statement begun.
std::vector<sqlStatement> scan(const QString& text, int from, int to, std::optional<int> cursor)
{
    std::vector<sqlStatement> out;
    // Read only by the emptiness check and the block tests; the returned text is cut from the
    // source by position. Empty means the scan is between statements.
    QString current;
    int start = -1, stop = -1;
    bool open = false, leadingComment = false, inString = false, inBlock = false;
    bool headSettled = false; // the first 64 characters are complete and were tested
    auto piece = [&] { return sqlStatement{text.mid(start, stop - start), start, stop}; };
    // Both ends count: in "a;b" cursor 1 stands at the semicolon and still finds a, while cursor 2
    // finds b.
    auto holdsCursor = [&] { return start >= 0 && start <= *cursor && *cursor <= stop; };
    bool found = false;

    for (int i = from; i < to; ++i) {
        const QChar c = text[i];
        if (!inString && c == ';') {
            if (!inBlock) {
                current.clear();
                if (open) {
                    open = false;
                    stop = i;
                }
                continue;
            }
            // A semicolon that fails this test falls through and is appended like any other
            // character, so the block stays one statement.
            if (blockEndTest(current.right(10))) {
                inBlock = false;
                current.clear();
                open = false;
                stop = i;
                continue;
            }
        }
        if (current.isEmpty()) {
            if (!leadingComment && isBlank(c))
                continue;
            if (!leadingComment && c == '-' && i + 1 < text.size() && text[i + 1] == '-') {
                leadingComment = true;
                continue;
            }
            if (leadingComment) {
                if (c == '\n')
                    leadingComment = false;
                continue;
            }
            // A closed statement is handed over only when the next one begins, or after the loop
            // for the last one. Its stop is known by then, because current becomes empty again
            // only at a closing semicolon.
            if (start >= 0) {
                if (cursor) {
                    if (holdsCursor()) {
                        found = true;
                        break;
                    }
                } else {
                    out.push_back(piece());
                }
            }
            start = i;
            current = c;
            open = true;
            headSettled = false;
        } else {
            current += c;
        }
        // A doubled quote toggles twice, so the scan is still inside the literal after it.
        if (c == '\'') {
            inString = !inString;
            continue;
        }
        // The test repeats as the head grows, until it matches or 64 characters are there. A quote
        // as the 64th character skips this step and the next character settles it, hence >= and
        // not ==.
        if (!inBlock && !headSettled) {
            if (blockStartTest(current.left(64)))
                inBlock = true;
            headSettled = current.size() >= 64;
        }
    }
    if (open)
        stop = to;
    if (start < 0)
        return out;
    if (!cursor)
        out.push_back(piece());
    else if (found || holdsCursor())
        out.push_back(piece());
    return out;
}

} // namespace

bool blockStartTest(const QString& head)
{
    // The final \W needs one more character: "do begin" alone fails and matches once a blank or
    // line feed follows.
    static const QRegularExpression re(R"(^\s*(create\s+(procedure|function)|do\s+begin)\W)", kOptions);
    return re.match(head).hasMatch();
}

bool blockEndTest(const QString& tail)
{
    // The scanner passes ten characters, so "end" may be followed by at most seven blanks; an
    // eighth pushes its first letter out of the tail.
    static const QRegularExpression re(R"(^.*\W*end\s*$)", kOptions);
    return re.match(tail).hasMatch();
}

std::optional<sqlStatement> statementAtCursor(const QString& text, int cursor)
{
    // The scan starts at 0 because whether the cursor is in a literal or a block depends on the
    // text before it.
    auto found = scan(text, 0, text.size(), cursor);
    if (found.empty())
        return std::nullopt;
    return found.front();
}

std::vector<sqlStatement> statementsInRange(const QString& text, int from, int to)
{
    // Clamping to against the adjusted from turns a reversed or outlying range into an empty one,
    // which yields no statements.
    from = std::clamp(from, 0, int(text.size()));
    to = std::clamp(to, from, int(text.size()));
    return scan(text, from, to, std::nullopt);
}

QString execModeName(execMode mode)
{
    switch (mode) {
    case execMode::noParsing:
        return QStringLiteral("no parsing");
    case execMode::leaveResults:
        return QStringLiteral("leave results");
    default:
        return QStringLiteral("normal");
    }
}

std::optional<execMode> execModeFromName(const QString& name)
{
    for (execMode m : {execMode::normal, execMode::noParsing, execMode::leaveResults})
        if (execModeName(m) == name)
            return m;
    return std::nullopt;
}

std::optional<execMode> execModeForKey(int key, Qt::KeyboardModifiers modifiers)
{
    if (key != Qt::Key_F8 && key != Qt::Key_F9)
        return std::nullopt;
    if (modifiers & Qt::AltModifier)
        return execMode::noParsing;
    if (modifiers & Qt::ControlModifier)
        return execMode::leaveResults;
    return execMode::normal;
}

executionPlan planExecution(execMode mode, const QString& text, int cursor, int selStart, int selEnd)
{
    executionPlan plan;
    const int a = std::min(selStart, selEnd), b = std::max(selStart, selEnd);
    if (mode != execMode::normal) {
        if (a == b)
            plan.refusal = QStringLiteral("You need to select statement manually for this option");
        else
            plan.statements.push_back({text.mid(a, b - a), a, b});
        return plan;
    }
    if (a != b) {
        plan.statements = statementsInRange(text, a, b);
        return plan;
    }
    if (auto st = statementAtCursor(text, cursor)) {
        plan.highlight = std::make_pair(st->start, st->stop);
        plan.statements.push_back(*st);
    }
    return plan;
}
