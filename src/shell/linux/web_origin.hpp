#pragma once

#include "capabilities.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace quorvan::shell::gtk_backend {

// The origin of an http or https address as a browser serialises it
// ("https://host" or "https://host:port", scheme and host lower case, default
// port left out); nothing for any other address.
std::optional<std::string> web_origin_of(std::string_view uri);

// Where a page with this address stands for the capability set: the local
// origin, the web app's origin (that of `web_app_url`), or remote.
PageOrigin classify_page(std::string_view page_uri, std::string_view web_app_url);

} // namespace quorvan::shell::gtk_backend
