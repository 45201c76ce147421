#pragma once
// The SQL formatter of the console editor, free of Qt so that it can be fuzzed on
// its own. It knows HANA SQL lexically (single-quoted literals with doubled quotes,
// double-quoted names, -- and /* */ comments, numbers, operators, parameters) and
// lays a text out with the major clauses (select, from, where, group by, having,
// order by, union, joins ...) on lines of their own and their contents indented.
//
// It only changes the blanks between tokens: the tokens themselves (keywords in
// their case, names, literals, comments) come out exactly as they went in and in
// the same order, and formatting its own output gives the same text again.
// Texts are UTF-8; bytes of multi-byte characters count as name characters.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

enum class sqlTokenKind {
    word,         // name or keyword: letters, digits, _ $ # and non-ASCII bytes
    quotedName,   // "name" with "" inside
    literal,      // 'text' with '' inside (to the end of the text when unclosed)
    number,       // 12, 1.5, .5, 1e-3
    parameter,    // ?, :name, ::name
    op,           // operators (<= >= <> != || => := ^=) and any other single character
    comma,
    semicolon,
    openParen,
    closeParen,
    dot,
    lineComment,  // -- up to the line break (not included)
    blockComment, // /* ... */ (to the end of the text when unclosed)
};

struct sqlToken {
    sqlTokenKind kind;
    size_t pos = 0;
    size_t len = 0;
    bool newlineBefore = false;   // a line break (or the start of the text) before it
    bool blankLineBefore = false; // an empty line before it
    bool adjacent = false;        // no blank between it and the token before
};

// Splits the text into tokens; blanks are not returned.
std::vector<sqlToken> sqlTokenize(std::string_view text);

struct sqlFormatOptions {
    int indentWidth = 4;
};

// The re-indented text, without blanks at its start and end. Should the layout
// ever join two tokens so that they read as something else, the text is laid out
// again with a blank between every two tokens on a line.
std::string formatSql(std::string_view text, const sqlFormatOptions& options = {});

// The layout alone, without that check (tests and the fuzzer call it to find
// joins that the check would have to catch). With spaceAll every two tokens on a
// line are separated by a blank.
std::string sqlLayout(std::string_view text, const std::vector<sqlToken>& tokens, const sqlFormatOptions& options,
                      bool spaceAll);

// True when both texts have the same tokens in the same order.
bool sameSqlTokens(std::string_view a, std::string_view b);
