/*
 * Looks up Windows' own message for an error code and returns it as UTF-8, empty when the lookup
 * or the conversion fails.
 */
#include "platform/windows/system_text.hpp"

#include "platform/windows/utf16.hpp"

namespace quorvan::platform::windows {

std::string system_text(DWORD code) {
    std::string described;
    wchar_t* text = nullptr;
    // With inserts ignored, a placeholder such as "%1" stays in the text for the caller to fill.
    if (FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                           FORMAT_MESSAGE_IGNORE_INSERTS,
                       nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr) &&
        text)
        described = to_utf8(text).value_or("");
    LocalFree(text);
    while (!described.empty() &&
           (described.back() == '\n' || described.back() == '\r' || described.back() == ' '))
        described.pop_back();
    return described;
}

} // namespace quorvan::platform::windows
