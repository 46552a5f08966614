#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace quorvan {

// Recognises content by its leading bytes: a table of file signatures, then
// the HTML document rule. Nothing when no signature fits.
std::optional<std::string_view> sniff_content_type(std::span<const std::uint8_t> bytes);

// The HTML document rule alone: after leading whitespace (space, tab, LF, FF,
// CR) one of the known opening tags, any ASCII case, followed by a space or '>'.
bool looks_like_html(std::span<const std::uint8_t> bytes);

} // namespace quorvan
