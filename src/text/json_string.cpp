/*
 * Builds the literal in one pass over the bytes; those of multi-byte UTF-8 characters are copied
 * unchanged.
 */
#include "text/json_string.hpp"

namespace quorvan {

std::string quote_json_string(std::string_view text, QuotedFor place) {
    const bool markup_too = place == QuotedFor::script_element;
    std::string out = "\"";
    for (char c : text) {
        // Unsigned, or bytes from 0x80 up could count as below 0x20.
        auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20 || (markup_too && (c == '<' || c == '>' || c == '&'))) {
            constexpr char hex[] = "0123456789abcdef";
            out += "\\u00";
            out += hex[u >> 4];
            out += hex[u & 0xF];
        } else {
            out += c;
        }
    }
    return out + "\"";
}

} // namespace quorvan
