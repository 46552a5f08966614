#pragma once

#include <string>
#include <string_view>

namespace quorvan::updater {

// Decodes `bytes` as UTF-8 the way the Encoding Standard does (each maximal
// ill-formed subsequence becomes one U+FFFD) and returns the result re-encoded,
// so the URL parser can treat its input as scalar values one byte at a time.
std::string repair_utf8(std::string_view bytes);

} // namespace quorvan::updater
