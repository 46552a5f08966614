#pragma once

#include "updater/available_update.hpp"

#include <expected>
#include <string>
#include <string_view>

namespace quorvan::updater {

// Parses an RFC 3339 date-time ("2025-06-01T12:30:00.5+02:00"). The separator
// and the "Z" may be lower case; a leap second is accepted only where UTC reads
// 23:59:60 and is held as the last representable instant of that second. The
// error text says which part is wrong.
std::expected<DateTime, std::string> parse_rfc3339(std::string_view text);

} // namespace quorvan::updater
