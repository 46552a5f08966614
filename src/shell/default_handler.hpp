#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace quorvan::shell {

// Opens the address with the desktop's default handler for its scheme; each
// window-shell backend implements it. Code outside the shell goes through
// open_url (shell/url_opener.hpp), which tests can redirect.
std::expected<void, std::string> open_with_default_handler(std::string_view url);

} // namespace quorvan::shell
