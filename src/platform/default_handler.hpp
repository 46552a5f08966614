#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace quorvan::platform {

// Opens the address with the desktop's default handler for its scheme; each
// platform's folder implements it. The window shell goes through open_url
// (shell/url_opener.hpp), which tests can redirect.
std::expected<void, std::string> open_with_default_handler(std::string_view url);

} // namespace quorvan::platform
