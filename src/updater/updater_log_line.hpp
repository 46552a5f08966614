#pragma once

#include <string>
#include <string_view>

namespace quorvan::updater {

// "[updater] ", the text and a line feed: one line whatever the text holds.
// Error texts carry pieces of the update service's answer (platform keys,
// versions, reason phrases), so control characters are written as escapes
// (\n, \r, \t, \xHH, and \uHHHH for C1 controls and the Unicode line and
// paragraph separators) and cannot start a second line or drive a terminal.
std::string updater_log_line(std::string_view text);

// Writes updater_log_line(text) to standard error in one write, so it cannot
// interleave with other lines.
void write_updater_line(std::string_view text);

} // namespace quorvan::updater
