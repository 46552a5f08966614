#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace quorvan {

// Development builds load their pages from a server on this machine. The
// address must be "http" or "https", "://", a host name or bracketed IPv6
// address, an optional port 1-65535 and a path that begins with "/".
std::expected<void, std::string> check_dev_server_address(std::string_view address);

} // namespace quorvan
