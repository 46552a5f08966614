#pragma once

#include <string>
#include <string_view>

namespace quorvan::url {

// The URL Standard's percent-encode sets, each a superset of the one before it
// except where noted.
enum class PercentEncodeSet {
    c0_control,    // C0 controls and every byte above 0x7E
    fragment,      // c0_control + space " < > `
    query,         // c0_control + space " # < >
    special_query, // query + '
    path,          // query + ? ` { }
    userinfo,      // path + / : ; = @ [ \ ] ^ |
    component,     // userinfo + $ % & + ,
};

bool in_percent_encode_set(unsigned char byte, PercentEncodeSet set);

// Appends `utf8` to `out`, writing each byte of the set as "%XX" (upper-case hex).
// Works byte by byte, which equals the code point rule for valid UTF-8 because
// every set holds all bytes above 0x7E.
void append_percent_encoded(std::string& out, std::string_view utf8, PercentEncodeSet set);

std::string percent_encode(std::string_view utf8, PercentEncodeSet set);

} // namespace quorvan::url
