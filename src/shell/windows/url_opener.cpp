#include "shell/url_opener.hpp"

#include "shell/windows/utf16.hpp"

// windows.h comes first: the other system headers build on it.
// clang-format off
#include <windows.h>
#include <shellapi.h>
// clang-format on

#include <mutex>

namespace quorvan::shell {
namespace {

std::mutex opener_mutex;
UrlOpener replacement;

// The shell's default action for the address, in a normal window.
std::expected<void, std::string> launch_default_handler(std::string_view url) {
    const std::wstring wide = platform::windows::to_utf16(url);
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, nullptr, wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // Values up to 32 are errors.
    if (result <= 32)
        return std::unexpected("no handler for " + std::string(url) + " (error " +
                               std::to_string(result) + ")");
    return {};
}

} // namespace

std::expected<void, std::string> open_url(std::string_view url) {
    UrlOpener opener;
    {
        std::lock_guard lock(opener_mutex);
        opener = replacement;
    }
    return opener ? opener(url) : launch_default_handler(url);
}

void replace_url_opener(UrlOpener opener) {
    std::lock_guard lock(opener_mutex);
    replacement = std::move(opener);
}

} // namespace quorvan::shell
