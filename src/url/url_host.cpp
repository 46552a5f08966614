/*
 * Turns host text into its serialised form by one of three routes. Brackets are tested first, so
 * an IPv6 address is accepted whether or not `opaque` is set. An opaque host is checked and
 * encoded without being decoded, while any other host is decoded, converted to an ASCII domain and
 * only then tested for being an IPv4 address. The first error from a helper ends the parse and is
 * returned unchanged.
 */
#include "url/url_host.hpp"

#include "text/percent_decoding.hpp"
#include "text/utf8_repair.hpp"
#include "url/percent_encoding.hpp"
#include "url/url_domain.hpp"
#include "url/url_ip_address.hpp"

namespace quorvan::url {
namespace {

bool is_forbidden_host_byte(char c) {
    // The explicit length keeps the leading NUL in the set; a view made from the pointer alone
    // would end there and be empty.
    static constexpr std::string_view forbidden{"\0\t\n\r #/:<>?@[\\]^|", 17};
    return forbidden.find(c) != forbidden.npos;
}

std::expected<std::string, std::string> parse_opaque_host(std::string_view input) {
    for (char c : input) {
        if (is_forbidden_host_byte(c)) {
            return std::unexpected(
                "host-invalid-code-point: the host holds a forbidden code point");
        }
    }
    return percent_encode(input, PercentEncodeSet::c0_control);
}

} // namespace

std::expected<std::string, std::string> parse_host(std::string_view input, bool opaque) {
    if (input.starts_with('[')) {
        if (!input.ends_with(']') || input.size() < 2) {
            return std::unexpected("IPv6-unclosed: the IPv6 address is missing its closing \"]\"");
        }
        auto address = parse_ipv6(input.substr(1, input.size() - 2));
        if (!address) {
            return std::unexpected(address.error());
        }
        return "[" + serialize_ipv6(*address) + "]";
    }
    if (opaque) {
        return parse_opaque_host(input);
    }
    const std::string domain = repair_utf8(percent_decode(input));
    auto ascii_domain = domain_to_ascii(domain);
    if (!ascii_domain) {
        return ascii_domain;
    }
    if (ends_in_a_number(*ascii_domain)) {
        auto address = parse_ipv4(*ascii_domain);
        if (!address) {
            return std::unexpected(address.error());
        }
        return serialize_ipv4(*address);
    }
    return ascii_domain;
}

} // namespace quorvan::url
