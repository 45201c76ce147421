/*
 * Cuts the word before the cursor out of a line and splits it at its last dot into schema and
 * term. In "select sys.ta" with the cursor at 13, the word starts at 7, the schema becomes "SYS",
 * the term is "ta" and replaceFrom is 11.
 */
#include "consoles/autocomplete.h"

std::optional<autocompleteRequest> autocompleteFor(const QString& line, int pos)
{
    pos = qBound(0, pos, int(line.size()));
    // Position 0 is handled apart because a search from -1 would start at the last character of
    // the line.
    const int start = pos > 0 ? line.lastIndexOf(QLatin1Char(' '), pos - 1) + 1 : 0;
    const QString word = line.mid(start, pos - start);
    if (word.size() < 2)
        return std::nullopt;
    autocompleteRequest r;
    const int dot = word.lastIndexOf(QLatin1Char('.'));
    // A leading dot doesn't count as a schema separator; the word then stays whole as the term.
    if (dot > 0) {
        QString schema = word.left(dot);
        const bool quoted = schema.size() >= 2 && schema.startsWith(QLatin1Char('"')) && schema.endsWith(QLatin1Char('"'));
        if (quoted) {
            schema = schema.mid(1, schema.size() - 2);
        } else if (!schema.startsWith(QLatin1Char('"')) && !schema.endsWith(QLatin1Char('"'))) {
            bool letters = false, lower = true;
            for (const QChar ch : schema)
                if (ch.isLetter()) {
                    letters = true;
                    lower = lower && ch.isLower();
                }
            // Mixed case such as "Sys" stays as typed.
            if (letters && lower)
                schema = schema.toUpper();
        }
        r.schema = schema;
        r.term = word.mid(dot + 1);
        r.dotted = true;
        r.replaceFrom = start + dot + 1;
    } else {
        r.schema = QStringLiteral("PUBLIC");
        r.term = word;
        r.replaceFrom = start;
    }
    return r;
}
