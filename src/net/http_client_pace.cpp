/*
 * Turns a running byte total and the time of the last byte into a stall or low-speed error. A
 * backend reports progress through connected and received, and calls check between waits of at
 * most next_check_in. Both received and check feed sample, which keeps timed totals in a ring;
 * check compares the current total with one taken at least a window ago. The caller supplies every
 * time, and nothing here locks.
 */
#include "net/http_client_pace.hpp"

#include <algorithm>
#include <string>

namespace quorvan::net {
namespace {

using std::chrono::milliseconds;

std::string describe(milliseconds period) {
    if (period.count() % 1000 == 0)
        return std::to_string(period.count() / 1000) + " s";
    return std::to_string(period.count()) + " ms";
}

HttpError too_slow(std::string detail) {
    return HttpError{"the transfer is too slow: " + std::move(detail)};
}

} // namespace

TransferPace::TransferPace(const HttpRequest& request, Clock::time_point start)
    : last_byte_(start) {
    if (request.stall_timeout)
        stall_ = std::chrono::duration_cast<milliseconds>(*request.stall_timeout);
    // A zero byte count or window leaves low_speed_ empty, which turns the rule off.
    if (request.low_speed && request.low_speed->bytes > 0 &&
        request.low_speed->window > milliseconds::zero()) {
        low_speed_ = request.low_speed;
        sample_interval_ =
            std::chrono::duration_cast<Clock::duration>(request.low_speed->window) / sample_steps;
    }
}

void TransferPace::connected(Clock::time_point now) {
    connected_ = true;
    last_byte_ = std::max(last_byte_, now);
}

void TransferPace::received(std::uint64_t bytes, Clock::time_point now) {
    if (bytes == 0)
        return;
    connected_ = true;
    last_byte_ = now;
    if (!receiving_ && low_speed_) {
        // The first window starts with the first byte of an answer.
        receiving_ = true;
        // Taken before the bytes are added, so the first bytes count towards the first window.
        samples_[0] = Sample{now, total_};
        first_ = 0;
        count_ = 1;
    }
    total_ += bytes;
    sample(now);
}

void TransferPace::sample(Clock::time_point now) {
    if (!receiving_)
        return;
    const auto newest = samples_[(first_ + count_ - 1) % samples_.size()];
    if (now - newest.time < sample_interval_)
        return;
    // Keep only the newest sample that is at least a window old, and those after it.
    const auto window_start = now - low_speed_->window;
    // With a 32 s window and samples each second, at 33 s the sample from 0 s goes and the one
    // from 1 s becomes the baseline.
    while (count_ >= 2 && samples_[(first_ + 1) % samples_.size()].time <= window_start) {
        first_ = (first_ + 1) % samples_.size();
        --count_;
    }
    if (count_ == samples_.size()) {
        first_ = (first_ + 1) % samples_.size();
        --count_;
    }
    samples_[(first_ + count_) % samples_.size()] = Sample{now, total_};
    ++count_;
}

std::expected<void, HttpError> TransferPace::check(Clock::time_point now) {
    if (stall_ && connected_ && now - last_byte_ >= *stall_)
        return std::unexpected(too_slow("nothing received for " + describe(*stall_)));
    if (!receiving_)
        return {};
    // Sampling in silence too lets bytes that came after the last sample age out of the window.
    sample(now);
    const auto window_start = now - low_speed_->window;
    // Stays empty until a full window has passed since the first byte, so a young transfer cannot
    // fail.
    std::optional<std::uint64_t> before_window;
    for (std::size_t i = 0; i < count_; ++i) {
        const Sample& s = samples_[(first_ + i) % samples_.size()];
        if (s.time > window_start)
            break;
        before_window = s.total;
    }
    // With a bound of 1000 and a baseline of 5000, a total of 5999 fails and 6000 passes.
    if (before_window && total_ - *before_window < low_speed_->bytes)
        return std::unexpected(too_slow("fewer than " + std::to_string(low_speed_->bytes) +
                                        " bytes received in " + describe(low_speed_->window)));
    return {};
}

milliseconds TransferPace::next_check_in(Clock::time_point now) const {
    milliseconds wait{1000};
    // Rounded up so the wait does not end just before the stall is due; an overdue one goes
    // negative and is clamped to 1 ms.
    if (stall_ && connected_)
        wait = std::min(wait, std::chrono::ceil<milliseconds>(last_byte_ + *stall_ - now));
    if (low_speed_)
        wait = std::min(wait, std::chrono::ceil<milliseconds>(sample_interval_));
    return std::clamp(wait, milliseconds{1}, milliseconds{1000});
}

} // namespace quorvan::net
