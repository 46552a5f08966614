// WinHTTP follows the system's proxy settings by itself (automatic detection,
// PAC scripts, a fixed proxy and its bypass list), so nothing is resolved here.
#include "platform/platform.hpp"

namespace quorvan::platform {

std::optional<std::string> desktop_proxy_for(std::string_view) {
    return std::nullopt;
}

} // namespace quorvan::platform
