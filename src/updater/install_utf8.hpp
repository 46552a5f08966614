#pragma once

#include <string>
#include <string_view>

namespace quorvan::updater {

// True when `text` is well-formed UTF-8 (no overlong forms, no surrogates,
// nothing above U+10FFFF).
bool is_utf8(std::string_view text);

// `text` with every ill-formed sequence replaced by U+FFFD, one replacement per
// maximal ill-formed subpart, as the Unicode standard recommends.
std::string to_utf8_lossy(std::string_view text);

} // namespace quorvan::updater
