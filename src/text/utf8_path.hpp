#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// Paths to and from the program's UTF-8 texts. A path made from a plain char
// string is read in the system's narrow code page on Windows, which cannot
// hold every name; these go through UTF-8 on every platform.
namespace quorvan {

inline std::filesystem::path path_from_utf8(std::string_view text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string path_to_utf8(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

} // namespace quorvan
