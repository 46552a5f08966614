#include "shell/windows/ui_language.hpp"

#include "platform/windows/utf16.hpp"

#include <windows.h>

namespace quorvan::shell::webview2_backend {

using platform::windows::to_utf8;

std::string locale_name_of(std::uint16_t language_id) {
    // 32 units hold every name Windows has (LOCALE_NAME_MAX_LENGTH is 85,
    // but no real name comes near 32).
    wchar_t name[32]{};
    const int length =
        LCIDToLocaleName(MAKELCID(language_id, SORT_DEFAULT), name, 32, LOCALE_ALLOW_NEUTRAL_NAMES);
    if (length <= 1)
        return {};
    return to_utf8(std::wstring_view(name, static_cast<std::size_t>(length - 1))).value_or("");
}

std::string user_ui_language() {
    return locale_name_of(GetUserDefaultUILanguage());
}

} // namespace quorvan::shell::webview2_backend
