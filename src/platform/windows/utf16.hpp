#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// The program is UTF-8 inside; these convert at the Windows API boundary only.
namespace quorvan::platform::windows {

// Invalid UTF-8 becomes U+FFFD, as everywhere else in the program.
std::wstring to_utf16(std::string_view text);

// Nothing when the text is not valid UTF-16 (an unpaired surrogate).
std::optional<std::string> to_utf8(std::wstring_view text);

// A path given by the system, as UTF-8 text.
std::filesystem::path path_from_utf16(std::wstring_view text);

} // namespace quorvan::platform::windows
