#pragma once

#include <cstdint>
#include <string>

namespace quorvan::shell::webview2_backend {

// The locale name of a Windows language id ("it-IT", or a neutral name such
// as "it" for a language without a region); empty when Windows knows none.
std::string locale_name_of(std::uint16_t language_id);

// The user's Windows display language as a locale name, for the web view.
std::string user_ui_language();

} // namespace quorvan::shell::webview2_backend
