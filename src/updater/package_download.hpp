#pragma once

#include "updater/available_update.hpp"
#include "updater/update_error.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <stop_token>
#include <vector>

namespace quorvan::updater {

// Limits of our own on the package download; see the README for the values.
struct DownloadBounds {
    std::uint64_t max_package_bytes = 512ull << 20;
    std::chrono::seconds stall_timeout{30};
    std::chrono::milliseconds connect_timeout{30'000};
    // Fewer than `low_speed_bytes` of body in any `low_speed_window` fails the
    // download: a trickle would hold the splash in its update mode for ever.
    std::uint64_t low_speed_bytes = 16 * 1024;
    std::chrono::milliseconds low_speed_window{60'000};
};

// The response's content length: the first Content-Length header, if its value
// is visible ASCII or tabs and reads as an optional "+" and decimal digits that
// fit in 64 bits, and no Transfer-Encoding header is given, before or after it.
// Anything else leaves the length unknown.
std::optional<std::uint64_t> parse_content_length(const HeaderList& headers);

// Sees each body chunk before it is stored, with the response's content length.
using DownloadChunkObserver =
    std::function<void(std::span<const std::uint8_t> chunk, std::optional<std::uint64_t>)>;

// Sees the stored bytes of the body, in order and each once. With a known
// Content-Length it runs on a thread of its own that follows the download, so
// it must share nothing with the other callbacks; every call has returned
// before `on_finished` runs or the download returns.
using StoredBytesConsumer = std::function<void(std::span<const std::uint8_t>)>;

// Downloads the update's package into memory: one GET of its download_url with
// Accept "application/octet-stream" unless the update's headers set an Accept.
// `on_finished` runs once the body is complete. A non-2xx status, a transport
// failure, a body shorter than its Content-Length, a breach of `bounds` and a
// stop request are errors, and the partial buffer is dropped.
std::expected<std::vector<std::uint8_t>, UpdateError>
download_package(const AvailableUpdate& update, const DownloadChunkObserver& on_chunk,
                 const StoredBytesConsumer& on_stored, const std::function<void()>& on_finished,
                 const DownloadBounds& bounds = {}, std::stop_token stop = {});

} // namespace quorvan::updater
