#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace quorvan::url {

// A URL parsed and normalised by the WHATWG URL Standard's basic URL parser.
// Components are held in serialised, percent-encoded form.
struct Url {
    std::string scheme; // lower case, without ":"
    std::string username;
    std::string password;
    std::optional<std::string> host;   // serialised host ("example.com", "[::1]", "127.0.0.1")
    std::optional<std::uint16_t> port; // absent when it is the scheme's default
    std::string path;                  // serialised path ("/a/b"), or the opaque path
    bool opaque_path = false;
    std::optional<std::string> query;    // without "?"
    std::optional<std::string> fragment; // without "#"

    // The href: the URL serialiser's output.
    std::string href() const;
    // scheme "://" host [":" port] for http, https, ws, wss and ftp (and for a
    // blob: URL wrapping an http or https one); "null" for every other URL.
    std::string origin() const;
    bool is_special() const;

    friend bool operator==(const Url&, const Url&) = default;
};

// Parses `input` with no base. The error text starts with the name of the URL
// Standard's validation error that made parsing fail ("port-out-of-range: ...").
std::expected<Url, std::string> parse_url(std::string_view input);

// Parses `input` as a reference relative to `base` (e.g. "../x", "//host/", "#top").
std::expected<Url, std::string> parse_url(std::string_view input, const Url& base);

} // namespace quorvan::url
