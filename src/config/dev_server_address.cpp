/*
 * Checks a development server URL by cutting it from left to right: the scheme, then everything up
 * to the first slash as the authority, then the path. The authority is split into host and port in
 * one of two ways, depending on whether it opens with a bracket, and both ways meet at a single
 * port check. The first broken rule ends the check with a message that quotes the whole address.
 * Nothing is resolved or contacted.
 */
#include "config/dev_server_address.hpp"

#include <charconv>

namespace quorvan {
namespace {

std::unexpected<std::string> refuse(std::string_view address, std::string_view why) {
    return std::unexpected("invalid development server address \"" + std::string(address) +
                           "\": " + std::string(why));
}

bool is_host_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.';
}

} // namespace

std::expected<void, std::string> check_dev_server_address(std::string_view address) {
    std::string_view rest = address;
    if (rest.starts_with("http://"))
        rest.remove_prefix(7);
    else if (rest.starts_with("https://"))
        rest.remove_prefix(8);
    else
        return refuse(address, "the scheme must be http or https");

    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos)
        return refuse(address, "the path must begin with \"/\"");
    std::string_view authority = rest.substr(0, slash);
    const std::string_view path = rest.substr(slash);
    if (path.find_first_of(" \t\r\n\\") != std::string_view::npos)
        return refuse(address, "the path holds a character a URL cannot");

    std::string_view host = authority;
    std::string_view port;
    if (authority.starts_with('[')) {
        const std::size_t close = authority.find(']');
        // A bracket that closes at index 1 is "[]", with no address inside; it gets the same
        // message.
        if (close == std::string_view::npos || close == 1)
            return refuse(address, "unclosed IPv6 address");
        for (char c : authority.substr(1, close - 1))
            if (!(c == ':' || c == '.' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') ||
                  (c >= 'A' && c <= 'F')))
                return refuse(address, "bad character in IPv6 address");
        host = authority.substr(0, close + 1);
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':')
                return refuse(address, "unexpected text after the IPv6 address");
            port = after.substr(1);
            if (port.empty())
                return refuse(address, "empty port");
        }
    } else {
        // The split is at the first colon, so in "a:1:2" the port is "1:2", which the number check
        // below refuses.
        if (const std::size_t colon = authority.find(':'); colon != std::string_view::npos) {
            host = authority.substr(0, colon);
            port = authority.substr(colon + 1);
            if (port.empty())
                return refuse(address, "empty port");
        }
        if (host.empty())
            return refuse(address, "empty host");
        for (char c : host)
            if (!is_host_char(c))
                return refuse(address, "bad character in host name");
    }
    if (!port.empty()) {
        unsigned value = 0;
        const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
        // from_chars stops at the first non-digit, so the end test is what refuses "80a"; 65536
        // parses but fails the range, and a number too large for unsigned sets ec.
        if (ec != std::errc{} || end != port.data() + port.size() || value == 0 || value > 65535)
            return refuse(address, "the port must be a number from 1 to 65535");
    }
    return {};
}

} // namespace quorvan
