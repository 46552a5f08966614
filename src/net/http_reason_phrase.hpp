#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvan::net {

// The standard reason phrase of an HTTP status code ("Not Found" for 404), or
// nothing for a code without one.
std::optional<std::string_view> http_reason_phrase(int status);

// "404 Not Found", or "599 <unknown status code>".
std::string describe_http_status(int status);

} // namespace quorvan::net
