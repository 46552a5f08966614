#include "shell/download_name.hpp"

#include "text/utf8_repair.hpp"

#include <cstddef>

namespace quorvan::shell {
namespace {

// Linux takes 255 bytes in a name and Windows 255 UTF-16 units; the rest is
// left for the " (1)" a save dialog may add.
constexpr std::size_t max_name_bytes = 200;
// A longer tail after the last dot is not an extension anybody reads as one.
constexpr std::size_t max_extension_bytes = 16;

// Characters a reader cannot see but that change what is shown: the controls,
// the code points Unicode says draw nothing (the bidirectional controls among
// them, which turn "x\u202Efdp.jar" into "xraj.pdf" on screen), line and
// paragraph separators and the interlinear annotation marks.
bool is_hidden(char32_t c) {
    struct Range {
        char32_t first, last;
    };
    static constexpr Range ranges[] = {
        {0x0000, 0x001F},   {0x007F, 0x009F},   {0x00AD, 0x00AD},   {0x034F, 0x034F},
        {0x061C, 0x061C},   {0x115F, 0x1160},   {0x17B4, 0x17B5},   {0x180B, 0x180F},
        {0x200B, 0x200F},   {0x2028, 0x202E},   {0x2060, 0x206F},   {0x3164, 0x3164},
        {0xFE00, 0xFE0F},   {0xFEFF, 0xFEFF},   {0xFFA0, 0xFFA0},   {0xFFF0, 0xFFFB},
        {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0000, 0xE0FFF},
    };
    for (const auto& r : ranges)
        if (c >= r.first && c <= r.last)
            return true;
    return false;
}

// The space separators, all shown as one plain space.
bool is_space(char32_t c) {
    return c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F ||
           c == 0x205F || c == 0x3000;
}

// Reads the code point at `at` of well-formed UTF-8 and steps past it.
char32_t next_code_point(std::string_view s, std::size_t& at) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = byte(at);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t c = length == 1   ? lead
                 : length == 2 ? lead & 0x1F
                 : length == 3 ? lead & 0x0F
                               : lead & 0x07;
    for (std::size_t i = 1; i < length; ++i)
        c = (c << 6) | (byte(at + i) & 0x3F);
    at += length;
    return c;
}

bool trimmed_at_ends(char c) {
    return c == ' ' || c == '.';
}

void trim(std::string& name) {
    std::size_t first = 0;
    while (first < name.size() && trimmed_at_ends(name[first]))
        ++first;
    std::size_t last = name.size();
    while (last > first && trimmed_at_ends(name[last - 1]))
        --last;
    name = name.substr(first, last - first);
}

// The longest start of `s` of at most `bytes` bytes that ends on a whole
// code point.
std::string_view utf8_prefix(std::string_view s, std::size_t bytes) {
    if (s.size() <= bytes)
        return s;
    while (bytes > 0 && (static_cast<unsigned char>(s[bytes]) & 0xC0) == 0x80)
        --bytes;
    return s.substr(0, bytes);
}

void shorten_keeping_extension(std::string& name) {
    if (name.size() <= max_name_bytes)
        return;
    std::size_t dot = name.rfind('.');
    std::string extension;
    if (dot != std::string::npos && dot > 0 && name.size() - dot <= max_extension_bytes)
        extension = name.substr(dot);
    std::string stem(utf8_prefix(std::string_view(name).substr(0, name.size() - extension.size()),
                                 max_name_bytes - extension.size()));
    while (!stem.empty() && trimmed_at_ends(stem.back()))
        stem.pop_back();
    name = stem + extension;
}

} // namespace

std::string clean_download_name(std::string_view suggested) {
    const std::string text = repair_utf8(suggested);
    std::string name;
    name.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t start = at;
        const char32_t c = next_code_point(text, at);
        if (is_hidden(c))
            continue;
        if (is_space(c)) {
            if (name.empty() || name.back() != ' ')
                name += ' ';
        } else if (c == '/' || c == '\\') {
            name += '_';
        } else {
            name.append(text, start, at - start);
        }
    }
    trim(name);
    shorten_keeping_extension(name);
    trim(name);
    return name.empty() ? "download" : name;
}

} // namespace quorvan::shell
