#pragma once

#include "net/header_list.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>

// The HTTP client the updater talks through: one client per request,
// HTTP/1.1, TLS verified against the system's trust store, at most 10
// redirects (https only). On
// Linux it runs over libcurl, with proxies as libcurl takes them from the
// environment; on Windows over WinHTTP, with the system's proxy settings
// (automatic detection, PAC scripts, a fixed proxy and its bypass list). A
// request that names a proxy, or no_proxy, overrides either.
namespace quorvan::net {

// Why a transfer did not complete: the HTTP library's text or one of ours;
// an error that a callback returned comes back as it was given.
struct HttpError {
    std::string text;

    const std::string& display_text() const { return text; }
};

// "quorvan-updater/<version>": the updater's user-agent token, naming the
// running version.
std::string updater_user_agent(std::string_view version);

struct HttpRequest {
    std::string url;
    HeaderList headers;
    std::string user_agent;                           // none is sent when empty
    std::optional<std::chrono::milliseconds> timeout; // overall
    std::optional<std::string> proxy;
    bool no_proxy = false;
    // Bounds of our own; absent means none.
    std::optional<std::chrono::milliseconds> connect_timeout;
    std::optional<std::chrono::seconds> stall_timeout; // no byte received for this long
    std::optional<std::uint64_t> max_body_bytes;
    // Fewer than `bytes` received (head and body) in any `window`, counted
    // from the first byte of the answer, fails the transfer, so a trickling
    // server cannot hold the caller for ever.
    struct LowSpeedBound {
        std::uint64_t bytes = 0;
        std::chrono::milliseconds window{0};
    };
    std::optional<LowSpeedBound> low_speed;
    // A stop request ends the transfer promptly (within a fraction of a
    // second, also while connecting or stalled) with an http error.
    std::stop_token stop;
};

struct HttpResponseHead {
    int status = 0;
    HeaderList headers; // in the order received, of the final response
};

// When the request names no proxy of its own (and does not refuse one), the
// desktop's proxy settings for its address decide, as they do for the pages.
void follow_desktop_proxy(HttpRequest& request);

// Whether a client can be built for this request: the proxy, if any, must be
// a usable proxy address, and header names and values must be one line each.
// http_get checks this first; a caller that must tell an unusable client from
// a failed transfer asks beforehand.
std::expected<void, HttpError> check_http_client_settings(const HttpRequest& request);

// Sends a GET and streams the response. `on_head` sees the final response's
// status and headers and may stop the transfer by returning an error; then
// `on_chunk` receives the body piece by piece. A body shorter than its
// Content-Length is an error. The error is the HTTP library's text, ours, or
// whatever a callback returned; an exception thrown by a callback ends the
// transfer with an error of ours.
std::expected<void, HttpError> http_get(
    const HttpRequest& request,
    const std::function<std::expected<void, HttpError>(const HttpResponseHead&)>& on_head,
    const std::function<std::expected<void, HttpError>(std::span<const std::uint8_t>)>& on_chunk);

} // namespace quorvan::net
