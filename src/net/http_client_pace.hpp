#pragma once

#include "net/http_client.hpp"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>

namespace quorvan::net {

// Watches how fast a transfer receives, for both HTTP backends, so a stalled
// or trickling server fails the same way whichever library talks to it.
//
// Stall: nothing at all received for `stall_timeout`, counted once the
// connection is up and the request is on its way. Low speed: fewer than
// `bytes` received in any `window`, counted once the first byte of an answer
// has arrived. Connecting is bounded by the connect time-out instead. Header
// bytes count as received.
//
// Memory is fixed: the window is sampled in 32 steps, so a window can stretch
// by up to a 32nd of its length, which only ever makes the check more lenient.
class TransferPace {
  public:
    using Clock = std::chrono::steady_clock;

    TransferPace(const HttpRequest& request, Clock::time_point start);

    // A connection is up (again, after a redirect): the stall clock runs.
    void connected(Clock::time_point now);
    void received(std::uint64_t bytes, Clock::time_point now);

    // The error that ends the transfer now, if any.
    std::expected<void, HttpError> check(Clock::time_point now);

    // How long a backend may wait for the network before it must call check
    // again; at most one second and at least one millisecond.
    std::chrono::milliseconds next_check_in(Clock::time_point now) const;

  private:
    struct Sample {
        Clock::time_point time;
        std::uint64_t total;
    };
    static constexpr std::size_t sample_steps = 32;

    void sample(Clock::time_point now);

    std::optional<std::chrono::milliseconds> stall_;
    std::optional<HttpRequest::LowSpeedBound> low_speed_;
    Clock::duration sample_interval_{};
    Clock::time_point last_byte_;
    std::uint64_t total_ = 0;
    bool connected_ = false;
    bool receiving_ = false;
    // A ring of samples; the oldest is the newest one at least a window old.
    std::array<Sample, sample_steps + 4> samples_{};
    std::size_t first_ = 0;
    std::size_t count_ = 0;
};

} // namespace quorvan::net
