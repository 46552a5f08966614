#pragma once

// What the HTTP client's backends share: header helpers, the limits on an
// answer and how it is handed to the caller. Each backend (libcurl on
// Linux, WinHTTP on Windows) defines send_http_get and
// supported_proxy_schemes; http_get checks the request's settings first.

#include "net/http_client.hpp"

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quorvan::net {

using HttpHeadCallback = std::function<std::expected<void, HttpError>(const HttpResponseHead&)>;
using HttpChunkCallback =
    std::function<std::expected<void, HttpError>(std::span<const std::uint8_t>)>;

inline constexpr int max_http_redirects = 10;
inline constexpr std::string_view stopped_text = "the transfer was stopped";

HttpError http_error(std::string text);

// Header names compare without regard to ASCII case.
bool header_name_is(std::string_view name, std::string_view wanted);
bool has_header(const HeaderList& headers, std::string_view name);
// Adds one line of a response head after its status line: "Name: value", or
// a folded continuation of the previous header. Line ends are dropped; the
// empty line and lines without a colon add nothing.
void read_head_line(HeaderList& headers, std::string_view line);
// The length of the body the head announces: its Content-Length, unless a
// transfer coding makes that meaningless (RFC 9112, 6.3).
std::optional<std::uint64_t> announced_body_length(const HeaderList& headers);

// Hands the final answer to the caller's callbacks under the client's rules:
// the head once, before any body; the body limit, announced and streamed.
// Each step is noexcept: an exception from a callback becomes the failure of
// the transfer, since it must not unwind through a C library's frames. A
// step that returns false has recorded the failure; the backend stops and
// returns error().
class AnswerDelivery {
  public:
    AnswerDelivery(const HttpRequest& request, const HttpHeadCallback& on_head,
                   const HttpChunkCallback& on_chunk)
        : max_body_bytes_(request.max_body_bytes), on_head_(on_head), on_chunk_(on_chunk) {}

    bool head(int status, const HeaderList& headers) noexcept;
    bool body(std::span<const std::uint8_t> bytes) noexcept;

    bool head_delivered() const { return head_delivered_; }
    std::uint64_t body_received() const { return received_; }

    void fail(HttpError error) noexcept;
    void fail(std::string_view text) noexcept;
    bool failed() const { return failure_ || out_of_memory_; }
    std::unexpected<HttpError> error() const;

  private:
    template <class Step> bool guarded(Step&& step) noexcept;

    std::optional<std::uint64_t> max_body_bytes_;
    const HttpHeadCallback& on_head_;
    const HttpChunkCallback& on_chunk_;
    bool head_delivered_ = false;
    std::uint64_t received_ = 0;
    std::optional<HttpError> failure_;
    bool out_of_memory_ = false; // even the failure's text could not be allocated
};

// The backend's part of http_get, for a request whose settings passed
// check_http_client_settings.
std::expected<void, HttpError> send_http_get(const HttpRequest& request, AnswerDelivery& delivery);

// The proxy schemes the backend can use.
std::span<const std::string_view> supported_proxy_schemes();

} // namespace quorvan::net
