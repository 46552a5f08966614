#pragma once

#include <string_view>

// The values each build is given (see cmake/BuildSettings.cmake). They are
// defined in a file generated per build, so test builds can point the same code
// at loopback services.
namespace quorvan::build_settings {

extern const std::string_view web_app_url;
extern const std::string_view update_base_url;
extern const std::string_view updater_public_key;

} // namespace quorvan::build_settings
