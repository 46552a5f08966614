#pragma once

#include "config/app_config.hpp"

#include <webkit2/webkit2.h>

namespace quorvan::shell::gtk_backend {

// The web context of the main window: a persistent profile under the user's
// data folder named after the identifier (cache under the cache folder),
// cookies kept on disk, the user's languages and the local origin's scheme.
WebKitWebContext* create_web_context(const AppConfig& config);

// Languages for the pages from the user's locale ("it_IT.UTF-8" -> "it-IT"),
// most preferred first; empty for the C locale.
std::vector<std::string> preferred_languages(const char* const* locale_names);

} // namespace quorvan::shell::gtk_backend
