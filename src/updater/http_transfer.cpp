/*
 * Runs an HTTP GET through the client and translates between its error type and UpdateError. The
 * wrapped callbacks pass the response head and the chunks on; when one is refused, the full error
 * is parked in a local, the client gets only its text, and the parked error is what the caller
 * receives in the end.
 */
#include "updater/http_transfer.hpp"

#include <optional>
#include <utility>

namespace quorvan::updater {
namespace {

UpdateError from_client(net::HttpError error) {
    return make_error(UpdateError::Kind::http, std::move(error.text));
}

} // namespace

std::expected<void, UpdateError> http_transfer(
    const HttpRequest& request,
    const std::function<std::expected<void, UpdateError>(const HttpResponseHead&)>& on_head,
    const std::function<std::expected<void, UpdateError>(std::span<const std::uint8_t>)>&
        on_chunk) {
    // The client hands a callback's error back unchanged, so only its text
    // travels through it; the error itself waits here.
    std::optional<UpdateError> refused;
    // The error is stored first and its text copied from there, because the parameter has been
    // moved from by then.
    auto refuse = [&refused](UpdateError error) {
        refused = std::move(error);
        return std::unexpected(net::HttpError{refused->text});
    };
    auto head = [&](const HttpResponseHead& received) -> std::expected<void, net::HttpError> {
        if (auto taken = on_head(received); !taken)
            return refuse(std::move(taken.error()));
        return {};
    };
    auto chunk = [&](std::span<const std::uint8_t> bytes) -> std::expected<void, net::HttpError> {
        if (auto taken = on_chunk(bytes); !taken)
            return refuse(std::move(taken.error()));
        return {};
    };
    if (auto sent = net::http_get(request, head, chunk); !sent) {
        // A parked refusal wins over what the client reports: going through from_client would
        // turn, say, a file_system error into one of kind http.
        if (refused)
            return std::unexpected(std::move(*refused));
        return std::unexpected(from_client(std::move(sent.error())));
    }
    return {};
}

std::expected<void, UpdateError> check_http_transfer_settings(const HttpRequest& request) {
    if (auto usable = net::check_http_client_settings(request); !usable)
        return std::unexpected(from_client(std::move(usable.error())));
    return {};
}

} // namespace quorvan::updater
