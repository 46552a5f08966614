/*
 * Converts between UTF-8 and UTF-16 with the Windows calls, each made twice: once to measure, once
 * to fill a string of exactly that length. Bad input is repaired on the way to UTF-16 but refused
 * on the way to UTF-8.
 */
#include "platform/windows/utf16.hpp"

#include "text/utf8_repair.hpp"

#include <climits>
#include <windows.h>

namespace quorvan::platform::windows {

std::wstring to_utf16(std::string_view text) {
    const std::string repaired = repair_utf8(text);
    if (repaired.empty() || repaired.size() > INT_MAX)
        return {};
    const int size = static_cast<int>(repaired.size());
    const int length = MultiByteToWideChar(CP_UTF8, 0, repaired.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, repaired.data(), size, wide.data(), length);
    return wide;
}

std::optional<std::string> to_utf8(std::wstring_view text) {
    // WideCharToMultiByte treats a zero length as an error, so without this check an empty text
    // would come back as nothing instead of an empty string.
    if (text.empty())
        return std::string();
    if (text.size() > INT_MAX)
        return std::nullopt;
    const int size = static_cast<int>(text.size());
    const int length = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), size,
                                           nullptr, 0, nullptr, nullptr);
    if (length <= 0)
        return std::nullopt;
    std::string narrow(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, text.data(), size, narrow.data(), length,
                        nullptr, nullptr);
    return narrow;
}

std::filesystem::path path_from_utf16(std::wstring_view text) {
    return std::filesystem::path(std::wstring(text));
}

} // namespace quorvan::platform::windows
