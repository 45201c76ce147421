/*
 * Re-lays out SQL text by changing only the blanks and line breaks between its tokens. The text is
 * cut into tokens that refer to it by position. One pass over them then keeps a stack of frames
 * (statements, parentheses, blocks), which decides where lines break and how deep they are
 * indented. Comments are held back until the next other token is known, so that a break chosen for
 * that token can also place them. The result is tokenized again and compared with the input. If
 * they differ, the layout is repeated with blanks kept between tokens, and if that differs too,
 * the input comes back unchanged.
 */
#include "consoles/sqlFormatter.h"

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

namespace {

// The character tests take unsigned char, so a byte from 0x80 up arrives as a positive value even
// where char is signed; isNameChar relies on that.
bool isBlank(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

bool isDigit(unsigned char c)
{
    return c >= '0' && c <= '9';
}

// Bytes from 0x80 up count as name characters, so a multi-byte UTF-8 letter can't be split between
// two tokens.
bool isNameChar(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit(c) || c == '_' || c == '$' || c == '#' ||
           c >= 0x80;
}

size_t skipDigits(std::string_view s, size_t j)
{
    while (j < s.size() && isDigit(s[j]))
        ++j;
    return j;
}

// Scans the token that starts at i (not a blank) and returns where it ends.
size_t scanToken(std::string_view s, size_t i, sqlTokenKind& kind)
{
    const size_t n = s.size();
    const unsigned char c = s[i];
    // A 0 stands in for the character after the last one; it matches none of the two-character
    // tests below.
    const unsigned char d = i + 1 < n ? s[i + 1] : 0;
    if (c == '-' && d == '-') {
        kind = sqlTokenKind::lineComment;
        // The newline is left out of the token, so whoever writes a line comment has to add a
        // break after it. A '\r' before the newline stays in the token.
        const size_t e = s.find('\n', i);
        return e == std::string_view::npos ? n : e;
    }
    if (c == '/' && d == '*') {
        kind = sqlTokenKind::blockComment;
        const size_t e = s.find("*/", i + 2);
        return e == std::string_view::npos ? n : e + 2;
    }
    if (c == '\'' || c == '"') {
        kind = c == '\'' ? sqlTokenKind::literal : sqlTokenKind::quotedName;
        // For 'it''s' the search first stops at the doubled quote, skips both characters and ends
        // at the last quote, giving one token. Without a closing quote the token takes the rest of
        // the text.
        for (size_t j = i + 1;;) {
            const size_t e = s.find(char(c), j);
            if (e == std::string_view::npos)
                return n;
            if (e + 1 < n && s[e + 1] == char(c)) { // doubled: part of the text
                j = e + 2;
                continue;
            }
            return e + 1;
        }
    }
    // A dot starts a number only when a digit follows; otherwise it becomes a dot token further
    // down. This test has to precede the name test, because digits are name characters too.
    if (isDigit(c) || (c == '.' && isDigit(d))) {
        kind = sqlTokenKind::number;
        size_t j = skipDigits(s, i + (c == '.' ? 1 : 0));
        if (c != '.' && j < n && s[j] == '.')
            j = skipDigits(s, j + 1);
        // The exponent is taken only when a digit follows it: "1e-5" is one number, while "1e"
        // gives the number 1 and the word e.
        if (j < n && (s[j] == 'e' || s[j] == 'E')) {
            size_t k = j + 1;
            if (k < n && (s[k] == '+' || s[k] == '-'))
                ++k;
            if (k < n && isDigit(s[k]))
                j = skipDigits(s, k);
        }
        return j;
    }
    if (isNameChar(c)) {
        kind = sqlTokenKind::word;
        size_t j = i + 1;
        while (j < n && isNameChar(s[j]))
            ++j;
        return j;
    }
    static const std::array<std::pair<char, sqlTokenKind>, 6> single{{{'?', sqlTokenKind::parameter},
                                                                      {',', sqlTokenKind::comma},
                                                                      {';', sqlTokenKind::semicolon},
                                                                      {'(', sqlTokenKind::openParen},
                                                                      {')', sqlTokenKind::closeParen},
                                                                      {'.', sqlTokenKind::dot}}};
    for (const auto& [ch, k] : single)
        if (c == static_cast<unsigned char>(ch)) {
            kind = k;
            return i + 1;
        }
    // :name (a parameter or variable) and ::name (a system variable of SQLScript)
    const size_t colons = c == ':' ? (d == ':' ? 2 : 1) : 0;
    // ":=" fails this test because '=' is no name character, and so it reaches the operator pairs
    // below.
    if (colons && i + colons < n && isNameChar(s[i + colons])) {
        kind = sqlTokenKind::parameter;
        size_t j = i + colons + 1;
        while (j < n && isNameChar(s[j]))
            ++j;
        return j;
    }
    // What is left becomes an operator of two characters if the pair is listed, else of one. At
    // least one character is consumed, which keeps the loop in sqlTokenize moving.
    kind = sqlTokenKind::op;
    static const std::array<std::string_view, 8> pairs{"<=", ">=", "<>", "!=", "||", "=>", ":=", "^="};
    if (i + 1 < n) {
        const std::string_view two = s.substr(i, 2);
        if (std::find(pairs.begin(), pairs.end(), two) != pairs.end())
            return i + 2;
    }
    return i + 1;
}

bool isComment(sqlTokenKind k)
{
    return k == sqlTokenKind::lineComment || k == sqlTokenKind::blockComment;
}

// Lower-case form of a word short enough to be a keyword; empty otherwise.
std::string keyword(std::string_view text, const sqlToken& t)
{
    // The words compared against in this code are all shorter than 16 characters, so dropping
    // longer ones loses no match. Quoted names give an empty string too, and so "select" in double
    // quotes isn't treated as a keyword.
    if (t.kind != sqlTokenKind::word || t.len > 16)
        return {};
    std::string w(text.substr(t.pos, t.len));
    for (char& ch : w)
        if (ch >= 'A' && ch <= 'Z')
            ch = char(ch - 'A' + 'a');
    return w;
}

template <size_t N>
bool oneOf(std::string_view w, const std::array<std::string_view, N>& list)
{
    // An empty word stands for a token that can't be a keyword, or for no token, and matches no
    // list.
    return !w.empty() && std::find(list.begin(), list.end(), w) != list.end();
}

// Words after which "(" keeps its blank (everything else is taken for a function).
const std::array<std::string_view, 40> blankBeforeParen{
    "in",    "exists", "from", "join",    "as",   "on",     "and",   "or",  "not",  "values",
    "over",  "using",  "select", "where", "into", "table",  "by",    "then", "else", "when",
    "with",  "union",  "all",  "any",     "some", "is",     "returns", "return", "if", "elseif",
    "while", "case",   "between", "like", "set",  "having", "do",    "key", "hint", "except"};

// Words after which + and - are signs, not operators.
const std::array<std::string_view, 20> signAfter{"select", "where", "and",   "or",     "not",    "then", "else",
                                           "when",   "return", "between", "like", "having", "case", "on",
                                           "by",     "in",     "is",    "elseif", "if",     "while"};

// Words of a join phrase before the word join.
const std::array<std::string_view, 11> joinWords{"inner", "left", "right", "full", "cross", "natural",
                                           "outer", "many",  "one",   "exact", "to"};

// What a token asks for after it has been written.
enum class follow { nothing, pushParen, pushBlock, pushBody, pushIfBody, newStatement, inlineEnd };

// One level of nesting. The stack starts with a root frame that isn't popped, so frames_.back() is
// valid throughout. A frame that holds statements is reused for each of them: stmtStart makes the
// next token reset the fields that describe a single statement.
struct frame {
    enum kindT { root, inlineParen, subquery, columns, block, body } kind = root;
    enum clauseT { none, list, condition, with } clause = none;
    // Set while the words between a header's first word and its "then", "do" or "transaction" are
    // read, so that the closing word is known to open a body.
    enum headerT { noHeader, ifHeader, elseifHeader, doHeader, beginHeader } header = noHeader;
    int indent = 0;      // statements and clause keywords of this frame
    int closeIndent = 0; // its closing ")" or "end"
    bool stmtStart = true;
    // An open "between", whose "and" belongs to it and must not start a new condition line.
    bool between = false;
    bool sawTable = false;
    // A parenthesis was already opened directly in this statement; only the first one can be the
    // column list after a table name.
    bool sawParen = false;
    bool ifBody = false;
    // Number of open case expressions. While it is above 0, clause words and commas cause no
    // breaks and "end" closes the case, not the block.
    int caseDepth = 0;
    // Points into the layouter's words_, which isn't changed after construction.
    std::string_view firstWord; // of the current statement (lower case)

    bool clauses() const { return kind == root || kind == subquery || kind == block || kind == body; }
    bool paren() const { return kind == inlineParen || kind == subquery || kind == columns; }
};

class layouter {
public:
    // Text and tokens are referred to, not copied, so both must outlive the object. A negative
    // indent width becomes 0, which keeps every computed indent from going below zero.
    layouter(std::string_view text, const std::vector<sqlToken>& tokens, const sqlFormatOptions& o, bool spaceAll)
        : text_(text), tokens_(tokens), w_(std::max(0, o.indentWidth)), spaceAll_(spaceAll)
    {
        frames_.push_back(frame{});
        out_.reserve(text.size() + text.size() / 4 + 16);
        // the lower-case form of every word short enough to be a keyword, and an
        // empty one at the end for "no token"
        words_.reserve(tokens.size() + 1);
        for (const sqlToken& t : tokens)
            words_.push_back(keyword(text, t));
        words_.emplace_back();
    }

    std::string run()
    {
        // Comments gathered since the last other token. They go to handle() with the next one,
        // because their indent depends on the break that token asks for.
        std::vector<size_t> comments;
        size_t next = nextSignificant(0);
        for (size_t k = 0; k < tokens_.size(); ++k) {
            if (isComment(tokens_[k].kind)) {
                comments.push_back(k);
                continue;
            }
            next = nextSignificant(k + 1);
            handle(k, next, comments);
            comments.clear();
        }
        emitComments(comments, std::nullopt);
        // The output is moved out, so an object is good for one run.
        return std::move(out_);
    }

private:
    std::string_view tokText(const sqlToken& t) const { return text_.substr(t.pos, t.len); }

    size_t nextSignificant(size_t k) const
    {
        while (k < tokens_.size() && isComment(tokens_[k].kind))
            ++k;
        return k;
    }

    std::string_view wordAt(size_t k) const { return k < tokens_.size() ? words_[k] : words_.back(); }
    // Finds the index from the token's address, so the argument must be an element of tokens_, not
    // a copy.
    std::string_view wordOf(const sqlToken& t) const { return words_[size_t(&t - tokens_.data())]; }

    // A word that starts (or is) a join phrase: the words up to "join" are join words.
    bool joinPhrase(size_t k) const
    {
        // "left outer join" succeeds at its third word. In "left(name, 3)" the parenthesis has an
        // empty word, so the function isn't taken for a join.
        for (int steps = 0; k < tokens_.size() && steps < 8; ++steps, k = nextSignificant(k + 1)) {
            const std::string_view w = wordAt(k);
            if (w == "join")
                return true;
            if (!oneOf(w, joinWords))
                return false;
        }
        return false;
    }

    // Indent for a break that no clause asked for. With a frame indent of 0 and a width of 4, a
    // line at 0 continues at 4, and a line already at 4 stays at 4 and doesn't drift further
    // right.
    int contIndent() const
    {
        const frame& f = frames_.back();
        return lineIndent_ > f.indent ? lineIndent_ : f.indent + w_;
    }

    void newline(int indent, bool blank)
    {
        // Nothing is written before the first token, so the result has no leading empty line.
        if (out_.empty())
            return;
        out_ += '\n';
        if (blank)
            out_ += '\n';
        out_.append(size_t(indent), ' ');
        lineIndent_ = indent;
        lineStart_ = true;
    }

    void put(const sqlToken& t, bool space)
    {
        if (space && !lineStart_ && !out_.empty())
            out_ += ' ';
        out_.append(tokText(t));
        lineStart_ = false;
        prev_ = &t;
    }

    // Short stand-in for a long closed literal, name or comment: only its ends can
    // run into a neighbour.
    std::string_view sample(const sqlToken& t) const
    {
        const std::string_view s = tokText(t);
        if (s.size() <= 16)
            return s;
        switch (t.kind) {
        case sqlTokenKind::literal:
            return "''";
        case sqlTokenKind::quotedName:
            return "\"\"";
        case sqlTokenKind::blockComment:
            return "/**/";
        default:
            return s;
        }
    }

    // Whether a and b written without a blank still read as a and b.
    bool canJoin(const sqlToken& a, const sqlToken& b) const
    {
        // Scans the joined text and expects the same two tokens back. "<" and "=" would become a
        // single "<=", so the first scan ends at 2 instead of 1 and the answer is no.
        std::string s(sample(a));
        const size_t cut = s.size();
        s += sample(b);
        sqlTokenKind k;
        if (scanToken(s, 0, k) != cut || k != a.kind)
            return false;
        return scanToken(s, cut, k) == s.size() && k == b.kind;
    }

    bool space(const sqlToken& t) const
    {
        if (!prev_)
            return false;
        // Comments keep a blank on both sides, and the spaceAll_ layout separates all tokens,
        // which is what makes it the more careful second attempt.
        if (spaceAll_ || isComment(prev_->kind) || isComment(t.kind))
            return true;
        bool blank = true;
        switch (t.kind) {
        case sqlTokenKind::comma:
        case sqlTokenKind::semicolon:
        case sqlTokenKind::closeParen:
        case sqlTokenKind::dot:
            blank = false;
            break;
        case sqlTokenKind::openParen:
            // The parenthesis after a table name keeps its blank, as in "insert into t (a)";
            // without this the name would be taken for a function, as in "count(a)".
            if (tableParen_)
                break;
            if (prev_->kind == sqlTokenKind::quotedName ||
                (prev_->kind == sqlTokenKind::word && !oneOf(wordOf(*prev_), blankBeforeParen)))
                blank = false;
            break;
        default:
            break;
        }
        // Nothing follows an opening parenthesis, a dot or a sign with a blank: "(a", "s.t", "-1".
        if (prev_->kind == sqlTokenKind::openParen || prev_->kind == sqlTokenKind::dot || prevSign_)
            blank = false;
        // operator characters written together stay together (they may be one
        // operator to the server), unless the second one is a sign
        if (t.adjacent && t.kind == sqlTokenKind::op && prev_->kind == sqlTokenKind::op) {
            const std::string_view tt = tokText(t);
            if (tt != "-" && tt != "+")
                blank = false;
        }
        // A blank that was to be dropped returns where the tokens would merge. In "- -1" the first
        // minus is a sign and asks for no blank, but "--" would start a comment.
        return blank || !canJoin(*prev_, t);
    }

    void emitComments(const std::vector<size_t>& comments, std::optional<int> brk)
    {
        for (size_t k : comments) {
            const sqlToken& c = tokens_[k];
            // A comment that had its own line keeps one, at the indent of the coming break if
            // there is one. Others stay behind the token they followed, so a note after a comma
            // isn't carried to the next item.
            if (c.newlineBefore) {
                newline(brk ? *brk : contIndent(), c.blankLineBefore);
                put(c, false);
            } else {
                put(c, true);
            }
            // Whatever follows a line comment must start a new line, or it would become part of
            // the comment. The last comment of the group decides.
            mustBreak_ = c.kind == sqlTokenKind::lineComment;
        }
        if (!comments.empty())
            prevSign_ = false;
    }

    void push(frame::kindT kind, int indent, int closeIndent)
    {
        frame f;
        f.kind = kind;
        f.indent = indent;
        f.closeIndent = closeIndent;
        // Parentheses that hold no statement must not start one, or their first word would be
        // broken onto a new line.
        f.stmtStart = kind == frame::subquery || kind == frame::block || kind == frame::body;
        frames_.push_back(std::move(f));
    }

    // Works in a fixed order: choose the break and update the frames the token closes, write the
    // comments, the break and the token, and only then open new frames. The token that opens a
    // level is thus written at the outer level, and its successor at the inner one.
    void handle(size_t k, size_t next, const std::vector<size_t>& comments)
    {
        const sqlToken& t = tokens_[k];
        const std::string_view w = wordOf(t);
        const std::string_view nextWord = wordAt(next);
        std::optional<int> brk;
        std::optional<int> after; // break before the next token
        frame* f = &frames_.back();
        bool first = false;

        // A semicolon can't start a statement, so an empty statement leaves stmtStart set for the
        // next real token.
        if (f->stmtStart && t.kind != sqlTokenKind::semicolon) {
            brk = f->indent;
            f->stmtStart = false;
            f->firstWord = w;
            f->clause = frame::none;
            f->header = frame::noHeader;
            f->sawTable = f->sawParen = f->between = false;
            f->caseDepth = 0;
            first = true;
        }

        follow then = follow::nothing;
        switch (t.kind) {
        case sqlTokenKind::semicolon:
            // Drops parentheses still open at the semicolon, so one missing ")" doesn't shift the
            // statements that follow.
            while (frames_.size() > 1 && frames_.back().paren())
                frames_.pop_back();
            f = &frames_.back();
            then = follow::newStatement;
            break;
        case sqlTokenKind::closeParen: {
            size_t i = frames_.size();
            // Looks for the nearest parenthesis, passing over blocks left open inside it. A ")"
            // without a partner changes no frame and is simply written.
            while (i > 1 && !frames_[i - 1].paren())
                --i;
            if (i > 1) {
                // A copy, because the resize destroys the original.
                const frame closing = frames_[i - 1];
                frames_.resize(i - 1);
                f = &frames_.back();
                if (closing.kind == frame::subquery || closing.kind == frame::columns)
                    brk = closing.closeIndent;
            }
            break;
        }
        case sqlTokenKind::comma:
            if (f->kind == frame::columns)
                after = f->indent;
            else if (f->clauses() && f->caseDepth == 0) {
                // With width 4, "select a, b from t" puts b on its own line at 4 and "from" at 0.
                // Commas in function arguments don't get here, since an inlineParen frame holds no
                // clauses.
                if (f->clause == frame::list)
                    after = f->indent + w_;
                else if (f->clause == frame::with)
                    after = f->indent;
            }
            break;
        case sqlTokenKind::openParen:
            then = follow::pushParen;
            // Must be set before space() is called for this token, and is cleared in openParen().
            tableParen_ = f->clauses() && !f->sawParen && afterName(k) &&
                          ((f->firstWord == "create" && f->sawTable) || f->firstWord == "insert" ||
                           f->firstWord == "upsert" || f->firstWord == "replace");
            break;
        case sqlTokenKind::word:
            if (f->clauses())
                then = clauseWord(*f, w, nextWord, first, k, brk);
            break;
        default:
            break;
        }
        // Closes a block or body. The "end" of a case has already lowered caseDepth, perhaps to 0,
        // so only the inlineEnd answer keeps it from closing the block here.
        if (w == "end" && f->clauses() && f->caseDepth == 0 && (f->kind == frame::block || f->kind == frame::body) &&
            then == follow::nothing) {
            brk = f->closeIndent;
            frames_.pop_back();
            f = &frames_.back();
        }

        // The token's own break wins over the one the previous token asked for; the latter is used
        // up either way.
        std::optional<int> br = brk ? brk : pending_;
        pending_.reset();
        emitComments(comments, br);
        if (!br && mustBreak_)
            br = contIndent();
        if (br)
            newline(*br, t.blankLineBefore);
        // Blank and sign are both judged by the preceding token, so they must be worked out before
        // put() replaces prev_.
        const bool blank = space(t);
        const bool signAllowed = !prev_ || prev_->kind == sqlTokenKind::op || prev_->kind == sqlTokenKind::comma ||
                                 prev_->kind == sqlTokenKind::openParen || prev_->kind == sqlTokenKind::semicolon ||
                                 (prev_->kind == sqlTokenKind::word && oneOf(wordOf(*prev_), signAfter));
        put(t, blank);
        mustBreak_ = false;
        const std::string_view tt = tokText(t);
        // In "a - -1" the first minus follows a name and is an operator; the second follows an
        // operator and is a sign, so the 1 is attached to it.
        prevSign_ = t.kind == sqlTokenKind::op && (tt == "-" || tt == "+") && signAllowed;
        pending_ = after;

        // Pushing can reallocate frames_, so f must not be used after a push.
        switch (then) {
        case follow::newStatement:
            f->stmtStart = true;
            f->header = frame::noHeader;
            break;
        case follow::pushParen:
            openParen(*f, nextWord);
            break;
        case follow::pushBlock:
            push(frame::block, f->indent + w_, f->indent);
            break;
        case follow::pushBody:
        case follow::pushIfBody:
            push(frame::body, f->indent + w_, f->indent);
            frames_.back().ifBody = then == follow::pushIfBody;
            break;
        default:
            break;
        }
    }

    bool afterName(size_t k) const
    {
        const sqlToken* p = prevSignificant(k);
        return p && (p->kind == sqlTokenKind::word || p->kind == sqlTokenKind::quotedName);
    }

    void openParen(frame& f, std::string_view nextWord)
    {
        const bool columnList = tableParen_ && f.firstWord == "create";
        tableParen_ = false;
        f.sawParen = true;
        // Nesting starts from the line that holds the parenthesis, not from the frame. With that
        // line at 4 and a width of 4, a subquery's statement stands at 8 and its ")" at 4.
        const int L = lineIndent_;
        if (nextWord == "select" || nextWord == "with") {
            push(frame::subquery, L + w_, L);
        } else if (columnList) {
            push(frame::columns, L + w_, L);
            // A column list breaks right after its "("; the other breaks between columns come from
            // the commas.
            pending_ = L + w_;
        } else {
            push(frame::inlineParen, L + w_, L);
        }
    }

    const sqlToken* prevSignificant(size_t k) const
    {
        while (k > 0) {
            --k;
            if (!isComment(tokens_[k].kind))
                return &tokens_[k];
        }
        return nullptr;
    }

    bool prevOperator(size_t k, std::string_view op) const
    {
        const sqlToken* p = prevSignificant(k);
        return p && p->kind == sqlTokenKind::op && tokText(*p) == op;
    }

    std::string_view prevWordOf(size_t k) const
    {
        const sqlToken* p = prevSignificant(k);
        return p ? wordOf(*p) : words_.back();
    }

    // Keywords of a frame that holds statements; returns what follows the word.
    follow clauseWord(frame& f, std::string_view w, std::string_view nextWord, bool first, size_t k,
                      std::optional<int>& brk)
    {
        // At the start of a statement the preceding word belongs to the statement before and must
        // not count.
        const std::string_view prevWord = first ? std::string_view() : prevWordOf(k);
        if (w == "case") {
            // The "case" of "end case" opens nothing.
            if (prevWord != "end")
                ++f.caseDepth;
            return follow::nothing;
        }
        if (w == "end" && f.caseDepth > 0) {
            --f.caseDepth;
            return follow::inlineEnd;
        }
        if (f.caseDepth > 0)
            return follow::nothing;
        const bool procedural = f.kind == frame::block || f.kind == frame::body;
        if (w == "select" && (prevWord == "return" || prevOperator(k, "=") || prevOperator(k, ":="))) {
            f.clause = frame::list; // a table variable's statement starts on its line
        } else if (w == "select" || w == "where" || w == "having" || w == "union" || w == "intersect" || w == "except" ||
            w == "limit") {
            brk = f.indent;
            f.clause = w == "select" ? frame::list : (w == "where" || w == "having") ? frame::condition : frame::none;
        } else if (w == "from") {
            // "delete from" stays on one line.
            if (!(f.firstWord == "delete" && prevWord == "delete"))
                brk = f.indent;
            // The names after "from" are a list, so comma-separated tables go on lines of their
            // own.
            f.clause = frame::list;
        } else if ((w == "group" || w == "order") && nextWord == "by") {
            brk = f.indent;
            f.clause = frame::list;
        } else if ((w == "join" || oneOf(w, joinWords)) && !oneOf(prevWord, joinWords) && joinPhrase(k)) {
            // Only the first word of a phrase breaks: in "left outer join" the words "outer" and
            // "join" follow a join word and stay on the line.
            brk = f.indent;
            f.clause = frame::condition;
        } else if (w == "on") {
            f.clause = frame::condition;
        } else if (w == "and" || w == "or") {
            // In "where a between 1 and 5 and b = 2" the first "and" only clears the flag; the
            // second breaks, one step inside "where".
            if (w == "and" && f.between)
                f.between = false;
            else if (f.clause == frame::condition)
                brk = f.indent + w_;
        } else if (w == "between") {
            f.between = true;
        } else if (w == "values" && (f.firstWord == "insert" || f.firstWord == "upsert" || f.firstWord == "replace")) {
            brk = f.indent;
            f.clause = frame::list;
        } else if (w == "set" && f.firstWord == "update") {
            brk = f.indent;
            f.clause = frame::list;
        } else if (w == "with" && first) {
            f.clause = frame::with;
        } else if (w == "table" && f.firstWord == "create") {
            f.sawTable = true;
        } else if (w == "begin" && nextWord == "autonomous") {
            f.header = frame::beginHeader; // the block starts after "autonomous transaction"
        } else if (w == "begin" || (w == "transaction" && f.header == frame::beginHeader)) {
            f.header = frame::noHeader;
            return follow::pushBlock;
        } else if (procedural && first && w == "if") {
            f.header = frame::ifHeader;
        } else if (procedural && first && (w == "while" || w == "for")) {
            f.header = frame::doHeader;
        } else if (procedural && first && w == "loop") {
            return follow::pushBody;
        } else if (w == "then" && f.header == frame::ifHeader) {
            f.header = frame::noHeader;
            return follow::pushIfBody;
        } else if (w == "then" && f.header == frame::elseifHeader) {
            f.header = frame::noHeader;
            // The body frame opened by the first "then" serves the elseif and else branches as
            // well: their keywords go to closeIndent, their statements to indent. A single "end"
            // therefore closes the whole chain.
            return follow::newStatement;
        } else if (w == "do" && f.header == frame::doHeader) {
            f.header = frame::noHeader;
            return follow::pushBody;
        } else if ((w == "elseif" || w == "else") && f.kind == frame::body && f.ifBody) {
            brk = f.closeIndent;
            if (w == "else")
                return follow::newStatement;
            f.header = frame::elseifHeader;
        }
        return follow::nothing;
    }

    std::string_view text_;
    const std::vector<sqlToken>& tokens_;
    int w_;
    bool spaceAll_;
    std::string out_;
    std::vector<frame> frames_;
    std::vector<std::string> words_;
    // Indent of the line being written, which can differ from that of the current frame;
    // openParen() and contIndent() build on it.
    int lineIndent_ = 0;
    bool lineStart_ = true;
    // Last token written, comments included; null until the first one.
    const sqlToken* prev_ = nullptr;
    bool prevSign_ = false;
    bool mustBreak_ = false;
    bool tableParen_ = false; // the "(" being written opens the column list of a table
    // Indent of a break wanted before the next token. It waits so that a comment on the same line
    // can still be written first.
    std::optional<int> pending_;
};

} // namespace

std::vector<sqlToken> sqlTokenize(std::string_view text)
{
    std::vector<sqlToken> out;
    out.reserve(text.size() / 4 + 1);
    size_t i = 0;
    const size_t n = text.size();
    bool first = true;
    while (i < n) {
        int lines = 0;
        while (i < n && isBlank(text[i])) {
            // Only '\n' is counted, so a "\r\n" ending is one line break. Two or more mean an
            // empty line, and newline() writes a single one for them.
            if (text[i] == '\n')
                ++lines;
            ++i;
        }
        if (i >= n)
            break;
        sqlToken t;
        const size_t e = scanToken(text, i, t.kind);
        t.pos = i;
        t.len = e - i;
        // True when no blank separates the token from the one before; space() uses it to keep
        // operator characters together.
        t.adjacent = !first && i == (out.empty() ? 0 : out.back().pos + out.back().len);
        t.newlineBefore = first || lines > 0;
        t.blankLineBefore = lines > 1;
        first = false;
        out.push_back(t);
        i = e;
    }
    return out;
}

std::string sqlLayout(std::string_view text, const std::vector<sqlToken>& tokens, const sqlFormatOptions& options,
                      bool spaceAll)
{
    return layouter(text, tokens, options, spaceAll).run();
}

namespace {

// Compares kind and bytes of each token, comments included, and ignores the blanks between them.
// The tokens in ta must come from a, since their positions are applied to it.
bool sameTokens(std::string_view a, const std::vector<sqlToken>& ta, std::string_view b)
{
    const std::vector<sqlToken> tb = sqlTokenize(b);
    if (ta.size() != tb.size())
        return false;
    for (size_t i = 0; i < ta.size(); ++i)
        if (ta[i].kind != tb[i].kind || a.substr(ta[i].pos, ta[i].len) != b.substr(tb[i].pos, tb[i].len))
            return false;
    return true;
}

} // namespace

bool sameSqlTokens(std::string_view a, std::string_view b)
{
    return sameTokens(a, sqlTokenize(a), b);
}

std::string formatSql(std::string_view text, const sqlFormatOptions& options)
{
    const std::vector<sqlToken> tokens = sqlTokenize(text);
    std::string out = sqlLayout(text, tokens, options, false);
    if (sameTokens(text, tokens, out))
        return out;
    out = sqlLayout(text, tokens, options, true);
    if (sameTokens(text, tokens, out))
        return out;
    return std::string(text); // never hand back a text that reads differently
}
