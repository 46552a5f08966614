#pragma once

#include "config/capabilities.hpp"
#include "shell/page_origin.hpp"

#include <string_view>

namespace quorvan::shell::gtk_backend {

using shell::web_origin_of;

// Where a page with this address stands for the capability set: the local
// scheme's origin, the web app's origin (that of `web_app_url`), or remote.
PageOrigin classify_page(std::string_view page_uri, std::string_view web_app_url);

} // namespace quorvan::shell::gtk_backend
