#pragma once

#include <expected>
#include <functional>
#include <string>
#include <string_view>

namespace quorvan::shell {

using UrlOpener = std::function<std::expected<void, std::string>(std::string_view url)>;

// Hands the address to the desktop's default handler for its scheme. Goes
// through the opener installed by replace_url_opener() when there is one.
std::expected<void, std::string> open_url(std::string_view url);

// Installs a different opener for the whole process (tests record instead of
// launching a browser); an empty function restores the system's handler.
void replace_url_opener(UrlOpener opener);

} // namespace quorvan::shell
