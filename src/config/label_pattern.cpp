/*
 * Matches labels against glob patterns and checks that a pattern is well formed. Both public
 * functions read a bracketed set through match_class, so they agree on where a set ends. They
 * differ on a set that does not close: the check rejects the pattern, while matching treats the
 * bracket as an ordinary character. Matching does not run the check itself, so it has to give an
 * answer for any pattern.
 */
#include "config/label_pattern.hpp"

namespace quorvan {
namespace {

bool is_label_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '/' || c == ':' || c == '_';
}

// Matches one "[...]" class at pattern[at] (at points after '['); returns the
// index after the closing bracket, or npos when the class is not closed.
std::size_t match_class(std::string_view pattern, std::size_t at, char c, bool& matched) {
    bool negate = at < pattern.size() && pattern[at] == '!';
    if (negate)
        ++at;
    bool hit = false;
    bool first = true;
    // A ']' in first place, also after '!', is a member and not the end: "[]a]" holds ']' and 'a',
    // and "[]" is unclosed.
    while (at < pattern.size() && (first || pattern[at] != ']')) {
        first = false;
        char lo = pattern[at];
        char hi = lo;
        // A '-' makes a range only with a member after it, so in "[a-]" it stands for itself. A
        // reversed range such as "[z-a]" matches nothing.
        if (at + 2 < pattern.size() && pattern[at + 1] == '-' && pattern[at + 2] != ']') {
            hi = pattern[at + 2];
            at += 3;
        } else {
            at += 1;
        }
        if (lo <= c && c <= hi)
            hit = true;
    }
    if (at >= pattern.size())
        return std::string_view::npos;
    matched = hit != negate;
    return at + 1;
}

} // namespace

bool label_matches(std::string_view pattern, std::string_view label) {
    // Iterative glob with single-star backtracking: linear in practice and no
    // recursion on hostile patterns.
    std::size_t p = 0, s = 0;
    // The place of the latest star, and the label index from which the pattern after it is being
    // tried.
    std::size_t star_p = std::string_view::npos, star_s = 0;
    while (s < label.size()) {
        if (p < pattern.size()) {
            char pc = pattern[p];
            if (pc == '*') {
                star_p = p++;
                star_s = s;
                continue;
            }
            if (pc == '?') {
                ++p;
                ++s;
                continue;
            }
            if (pc == '[') {
                bool matched = false;
                std::size_t next = match_class(pattern, p + 1, label[s], matched);
                if (next != std::string_view::npos && matched) {
                    p = next;
                    ++s;
                    continue;
                }
                if (next == std::string_view::npos && label[s] == '[') {
                    ++p;
                    ++s;
                    continue;
                }
            } else if (pc == label[s]) {
                ++p;
                ++s;
                continue;
            }
        }
        // On a mismatch the latest star takes one more character and the rest is retried. With
        // "a*c" and "abcc", 'c' first fits at index 2, the pattern runs out with text left, and
        // the retry from index 3 succeeds.
        if (star_p == std::string_view::npos)
            return false;
        p = star_p + 1;
        s = ++star_s;
    }
    // The label is used up, so only stars may remain, as they can match an empty run.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

std::expected<void, std::string> check_label_pattern(std::string_view pattern) {
    if (pattern.empty())
        return std::unexpected("invalid window label pattern: it is empty");
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        char c = pattern[i];
        if (c == '*' || c == '?')
            continue;
        if (c == '[') {
            bool ignored = false;
            // Only the returned index matters here; 'a' is an arbitrary character to test.
            std::size_t next = match_class(pattern, i + 1, 'a', ignored);
            if (next == std::string_view::npos)
                return std::unexpected("invalid window label pattern \"" + std::string(pattern) +
                                       "\": unclosed character class");
            i = next - 1;
            continue;
        }
        if (!is_label_char(c))
            return std::unexpected("invalid window label pattern \"" + std::string(pattern) +
                                   "\": character '" + std::string(1, c) +
                                   "' cannot appear in a label");
    }
    return {};
}

} // namespace quorvan
