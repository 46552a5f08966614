#include "platform/default_handler.hpp"

#include "platform/windows/com_apartment.hpp"
#include "platform/windows/utf16.hpp"

// windows.h comes first: the other system headers build on it.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

namespace quorvan::platform {

// The shell's default action for the address, in a normal window.
std::expected<void, std::string> open_with_default_handler(std::string_view url) {
    const std::wstring wide = platform::windows::to_utf16(url);
    const windows::ComApartment apartment;
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, nullptr, wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // Values up to 32 are errors.
    if (result <= 32)
        return std::unexpected("no handler for " + std::string(url) + " (error " +
                               std::to_string(result) + ")");
    return {};
}

} // namespace quorvan::platform
