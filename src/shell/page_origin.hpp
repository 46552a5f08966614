#pragma once

#include "config/capabilities.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace quorvan::shell {

// The origin of an http or https address as a browser serialises it
// ("https://host" or "https://host:port", scheme and host lower case, default
// port left out); nothing for any other address or one that does not parse.
std::optional<std::string> web_origin_of(std::string_view uri);

// Where a page with this address stands for the capability set: on
// `local_origin` (the backend's origin for the embedded pages), on the web
// app's origin (that of `web_app_url`), or remote. Both backends decide it
// here, with the same URL parser, so they cannot disagree on an odd address.
PageOrigin classify_page(std::string_view page_uri, std::string_view web_app_url,
                         std::string_view local_origin);

} // namespace quorvan::shell
