#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace quorvan {

// Window and web view labels are bound to capabilities through glob patterns:
// "*" matches any run of characters, "?" one character, "[abc]" / "[a-z]" /
// "[!abc]" one character of (or not of) a set. Everything else matches itself.
bool label_matches(std::string_view pattern, std::string_view label);

// A pattern is accepted only if it is non-empty, its brackets close, and its
// literal characters are ones a label may hold (letters, digits, '-', '/', ':', '_').
std::expected<void, std::string> check_label_pattern(std::string_view pattern);

} // namespace quorvan
