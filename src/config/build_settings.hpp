#pragma once

#include <string_view>

namespace quorvan {

// The values each copy of the program is built with (see
// cmake/BuildSettings.cmake). The libraries never reach for them: the entry
// hands them to make_app_config, so test builds can point the same code at
// loopback services and no library depends on a per-program definition.
struct BuildSettings {
    std::string_view version; // semantic version, checked at configure time
    std::string_view web_app_url;
    std::string_view update_base_url; // https, no trailing slash
    // Base64 of a minisign public-key file, or of several separated by commas.
    std::string_view updater_public_key;
    // An update installs only when its signature's trusted comment is a
    // release statement matching the offer (src/updater/release_statement.hpp).
    bool updater_require_statement = false;
};

// The settings this executable was built with, defined in the file generated
// for each copy of the program (cmake/build_settings.cpp.in).
const BuildSettings& compiled_build_settings();

} // namespace quorvan
