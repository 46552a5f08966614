/*
 * Splits in one pass: each round of the outer loop skips blanks, then gathers one argument until a
 * blank outside quotes or the end.
 */
#include "text/windows_command_line.hpp"

#include <utility>

namespace quorvan {
namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

} // namespace

std::vector<std::string> split_windows_arguments(std::string_view text) {
    std::vector<std::string> arguments;
    std::size_t i = 0;
    for (;;) {
        while (i < text.size() && is_blank(text[i]))
            ++i;
        if (i == text.size())
            return arguments;

        std::string argument;
        bool quoted = false;
        while (i < text.size() && (quoted || !is_blank(text[i]))) {
            if (text[i] == '\\') {
                std::size_t backslashes = 0;
                for (; i < text.size() && text[i] == '\\'; ++i)
                    ++backslashes;
                if (i == text.size() || text[i] != '"') {
                    argument.append(backslashes, '\\');
                } else {
                    // Three backslashes and a quote give one backslash and a literal quote; after
                    // two, the quote stays unread and the next round toggles `quoted`.
                    argument.append(backslashes / 2, '\\');
                    if (backslashes % 2 == 1) // the quote is escaped
                        argument += text[i++];
                }
            } else if (text[i] == '"') {
                // Stays inside the quoted text, so "a""b c" is one argument, a"b c.
                if (quoted && i + 1 < text.size() && text[i + 1] == '"') {
                    argument += '"';
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else {
                argument += text[i++];
            }
        }
        // Pushed even if empty: a lone "" gives an empty argument. An unclosed quote runs to the
        // end of the text.
        arguments.push_back(std::move(argument));
    }
}

} // namespace quorvan
