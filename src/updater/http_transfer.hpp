#pragma once

#include "net/http_client.hpp"
#include "updater/update_error.hpp"

#include <cstdint>
#include <expected>
#include <functional>
#include <span>

// The HTTP client as the check and the download use it: in UpdateError terms.
namespace quorvan::updater {

using net::HttpRequest;
using net::HttpResponseHead;

// net::http_get, where an error that a callback returns ends the transfer and
// comes back as it was, kind included; the client's own failures are of kind
// http, with its text.
std::expected<void, UpdateError> http_transfer(
    const HttpRequest& request,
    const std::function<std::expected<void, UpdateError>(const HttpResponseHead&)>& on_head,
    const std::function<std::expected<void, UpdateError>(std::span<const std::uint8_t>)>& on_chunk);

// net::check_http_client_settings, its refusal of kind http.
std::expected<void, UpdateError> check_http_transfer_settings(const HttpRequest& request);

} // namespace quorvan::updater
