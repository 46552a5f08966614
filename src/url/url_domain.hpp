#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace quorvan::url {

// UTS #46 processing of a domain for a URL host (non-transitional, no STD3
// rules, no DNS length limits), then the checks for code points that a domain
// may not hold. `domain` is valid UTF-8; the result is ASCII.
std::expected<std::string, std::string> domain_to_ascii(std::string_view domain);

} // namespace quorvan::url
