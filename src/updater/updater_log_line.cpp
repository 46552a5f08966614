/*
 * Builds one log line from untrusted-length text and writes it to standard error. updater_log_line
 * walks the bytes with two bytes of lookahead, copies ordinary ones and turns control characters
 * into escapes through append_hex; write_updater_line then sends the finished string out in one
 * piece.
 */
#include "updater/updater_log_line.hpp"

#include <cstdio>

namespace quorvan::updater {
namespace {

constexpr char hex_digits[] = "0123456789ABCDEF";

// Writes exactly the given number of hex digits, highest first, with leading zeros. For 0x1B and
// two digits the shifts are 4 and 0, giving 1 and B. The shift is signed so that the loop can end
// below zero.
void append_hex(std::string& out, unsigned value, int digits) {
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        out += hex_digits[(value >> shift) & 0xF];
}

} // namespace

std::string updater_log_line(std::string_view text) {
    std::string line = "[updater] ";
    line.reserve(line.size() + text.size() + 1);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        // Past the end of the text the lookahead is 0, which matches none of the ranges below, so
        // a cut-off sequence is copied byte by byte.
        const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0u;
        const auto after = i + 2 < text.size() ? static_cast<unsigned char>(text[i + 2]) : 0u;
        if (byte == '\n') {
            line += "\\n";
        } else if (byte == '\r') {
            line += "\\r";
        } else if (byte == '\t') {
            line += "\\t";
        } else if (byte < 0x20 || byte == 0x7F) {
            line += "\\x";
            append_hex(line, byte, 2);
        } else if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {
            // U+0080 to U+009F in UTF-8: C1 controls, NEL among them.
            line += "\\u";
            append_hex(line, next, 4);
            i += 1;
        } else if (byte == 0xE2 && next == 0x80 && (after == 0xA8 || after == 0xA9)) {
            line += "\\u";
            // For E2 80 A8 this gives 0x2000 + 0xA8 - 0x80 = 0x2028. The two bytes looked at are
            // then skipped.
            append_hex(line, 0x2000u + after - 0x80u, 4);
            i += 2;
        } else {
            line += static_cast<char>(byte);
        }
    }
    line += '\n';
    return line;
}

void write_updater_line(std::string_view text) {
    const std::string line = updater_log_line(text);
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

} // namespace quorvan::updater
