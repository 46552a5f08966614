#include "updater/package_download.hpp"

#include "net/http_reason_phrase.hpp"
#include "platform/platform.hpp"
#include "updater/http_transfer.hpp"
#include "updater/received_bytes_follower.hpp"

#if defined(__linux__)
#endif

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

namespace quorvan::updater {
namespace {

bool equals_ignoring_case(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

HeaderList download_headers(const HeaderList& configured) {
    HeaderList headers = configured;
    bool has_accept = std::ranges::any_of(
        headers, [](const auto& header) { return equals_ignoring_case(header.first, "Accept"); });
    if (!has_accept)
        headers.emplace_back("Accept", "application/octet-stream");
    return headers;
}

UpdateError too_large(std::uint64_t limit) {
    return make_error(UpdateError::Kind::http, "the update package is larger than the limit of " +
                                                   std::to_string(limit) + " bytes");
}

} // namespace

std::optional<std::uint64_t> parse_content_length(const HeaderList& headers) {
    // A transfer coding frames the body itself, and the length must then be
    // ignored wherever it stands (RFC 9112, 6.3): the client reads a chunked
    // body to its last chunk, so a length read here could only be wrong.
    if (std::ranges::any_of(headers, [](const auto& h) {
            return equals_ignoring_case(h.first, "Transfer-Encoding");
        }))
        return std::nullopt;
    auto header = std::ranges::find_if(
        headers, [](const auto& h) { return equals_ignoring_case(h.first, "Content-Length"); });
    if (header == headers.end())
        return std::nullopt;
    std::string_view value = header->second;
    bool printable = std::ranges::all_of(
        value, [](unsigned char c) { return c == '\t' || (c >= 0x21 && c <= 0x7e); });
    if (!printable)
        return std::nullopt;
    if (value.starts_with('+'))
        value.remove_prefix(1);
    if (value.empty())
        return std::nullopt;
    std::uint64_t length = 0;
    for (char c : value) {
        if (c < '0' || c > '9')
            return std::nullopt;
        auto digit = static_cast<std::uint64_t>(c - '0');
        if (length > (UINT64_MAX - digit) / 10)
            return std::nullopt;
        length = length * 10 + digit;
    }
    return length;
}

std::expected<std::vector<std::uint8_t>, UpdateError>
download_package(const AvailableUpdate& update, const DownloadChunkObserver& on_chunk,
                 const StoredBytesConsumer& on_stored, const std::function<void()>& on_finished,
                 const DownloadBounds& bounds, std::stop_token stop) {
    HttpRequest request;
    request.url = update.download_url;
    request.headers = download_headers(update.request_headers);
    request.user_agent = net::updater_user_agent(update.current_version);
    request.timeout = update.timeout;
    request.proxy = update.proxy;
    request.no_proxy = update.no_proxy;
    net::follow_desktop_proxy(request);
    request.connect_timeout = bounds.connect_timeout;
    request.stall_timeout = bounds.stall_timeout;
    request.low_speed = HttpRequest::LowSpeedBound{bounds.low_speed_bytes, bounds.low_speed_window};
    request.stop = stop;

    std::vector<std::uint8_t> package;
    std::optional<std::uint64_t> content_length;
    // Declared after the buffer it reads, so that it stops before the buffer goes.
    std::optional<ReceivedBytesFollower> follower;

    auto on_head = [&](const HttpResponseHead& head) -> std::expected<void, UpdateError> {
        if (head.status < 200 || head.status > 299)
            return std::unexpected(make_error(UpdateError::Kind::download_status,
                                              "`Download request failed with status: " +
                                                  net::describe_http_status(head.status) + "`"));
        content_length = parse_content_length(head.headers);
        if (content_length) {
            if (*content_length > bounds.max_package_bytes)
                return std::unexpected(too_large(bounds.max_package_bytes));
            // One allocation of the announced size: the buffer never moves.
            package.reserve(static_cast<std::size_t>(*content_length));
            platform::advise_sequential_fill(package.data(), package.capacity());
            // Only a buffer that never moves can be read while it fills; without
            // a second thread the consumer runs inline below.
            if (*content_length > 0) {
                try {
                    follower.emplace(package.data(), on_stored);
                } catch (const std::system_error&) {
                    // No thread to spare: consume inline.
                }
            }
        }
        return {};
    };
    auto on_body = [&](std::span<const std::uint8_t> chunk) -> std::expected<void, UpdateError> {
        // A chunk that arrives after a stop request is not stored; the
        // client's own look at the request comes on its progress tick.
        if (stop.stop_requested())
            return std::unexpected(stopped_error());
        if (chunk.size() > bounds.max_package_bytes - package.size())
            return std::unexpected(too_large(bounds.max_package_bytes));
        on_chunk(chunk, content_length);
        if (follower && chunk.size() > package.capacity() - package.size()) {
            // A body longer than announced would move the buffer under the
            // follower; the rest is consumed inline.
            follower->finish();
            follower.reset();
        }
        package.insert(package.end(), chunk.begin(), chunk.end());
        if (follower)
            follower->publish(package.size());
        else
            on_stored(chunk);
        return {};
    };

    if (auto sent = http_transfer(request, on_head, on_body); !sent)
        return std::unexpected(std::move(sent.error())); // leaving cancels the follower
    if (content_length && package.size() < *content_length)
        return std::unexpected(make_error(UpdateError::Kind::http,
                                          "transfer closed with " +
                                              std::to_string(*content_length - package.size()) +
                                              " bytes remaining to read"));
    if (follower)
        follower->finish();
    on_finished();
    return package;
}

} // namespace quorvan::updater
