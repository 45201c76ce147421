#pragma once
// The word in front of the cursor that Ctrl+Space completes: its schema part and
// the term after the schema's dot. Only blanks delimit words.
#include <QString>

#include <optional>

struct autocompleteRequest {
    QString schema;   // the schema to search ("PUBLIC" when the word has no dot)
    QString term;     // the text to complete, as typed
    bool dotted = false;
    int replaceFrom;  // position in the line where the term starts
    // The catalogue's search pattern: the term in lower case followed by "%".
    QString pattern() const { return term.toLower() + QLatin1Char('%'); }
};

// The request for the cursor at pos of line; nothing when the word in front of
// the cursor has fewer than two characters. An unquoted all-lower-case schema is
// turned into upper case; a schema in double quotes is searched as written,
// without its quotes.
std::optional<autocompleteRequest> autocompleteFor(const QString& line, int pos);
