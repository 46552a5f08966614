#pragma once

#include <string>
#include <string_view>

namespace quorvan::shell::webview2_backend {

// UTF-8 inside the program, UTF-16 only where Windows takes it. Invalid input
// becomes U+FFFD rather than failing.
std::wstring to_wide(std::string_view text);
std::string to_utf8(std::wstring_view text);

} // namespace quorvan::shell::webview2_backend
