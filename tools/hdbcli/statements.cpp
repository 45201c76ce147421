/*
 * Walks the text once and collects the current statement in a buffer. Quoted parts and comments
 * are copied over as whole blocks, so semicolons inside them never reach the branch that ends a
 * statement.
 */
#include "statements.h"

namespace hdbcli {

namespace {
std::string trim(const std::string& s)
{
    size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return {};
    size_t b = s.find_last_not_of(" \t\r\n");
    return s.substr(a, b - a + 1);
}
}  // namespace

std::vector<std::string> splitStatements(const std::string& text)
{
    std::vector<std::string> out;
    std::string cur;
    auto push = [&]() {
        std::string t = trim(cur);
        if (!t.empty()) out.push_back(t);
        cur.clear();
    };
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '\'' || c == '"') {
            size_t j = i + 1;
            while (j < text.size()) {
                if (text[j] == c) {
                    // A doubled quote stands for one quote character, so in 'a''b' the scan steps
                    // over the middle pair and ends at the last quote.
                    if (j + 1 < text.size() && text[j + 1] == c) { j += 2; continue; }
                    break;
                }
                ++j;
            }
            // With no closing quote j equals the text size, and the min keeps the count within the
            // text.
            cur.append(text, i, std::min(j + 1, text.size()) - i);
            i = j;
        } else if (c == '-' && i + 1 < text.size() && text[i + 1] == '-') {
            size_t j = text.find('\n', i);
            if (j == std::string::npos) j = text.size();
            cur.append(text, i, j - i);
            // The loop's ++i then lands on the newline, which is copied as ordinary text.
            i = j - 1;
        } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            size_t j = text.find("*/", i + 2);
            j = j == std::string::npos ? text.size() : j + 2;
            cur.append(text, i, j - i);
            i = j - 1;
        } else if (c == ';') {
            push();
        } else {
            cur.push_back(c);
        }
    }
    push();
    return out;
}

}  // namespace hdbcli
