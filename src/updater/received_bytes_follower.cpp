#include "updater/received_bytes_follower.hpp"

#include <algorithm>
#include <utility>

namespace quorvan::updater {
namespace {

constexpr std::uint64_t finishing = 1ull << 63;
constexpr std::uint64_t cancelled = 1ull << 62;
constexpr std::uint64_t count_mask = cancelled - 1;
// Bounds how long a cancel waits for the consumer.
constexpr std::size_t slice_bytes = 4u << 20;

} // namespace

ReceivedBytesFollower::ReceivedBytesFollower(const std::uint8_t* buffer, Consumer consume)
    : buffer_(buffer), consume_(std::move(consume)), thread_([this] { run(); }) {}

ReceivedBytesFollower::~ReceivedBytesFollower() {
    cancel();
}

void ReceivedBytesFollower::publish(std::size_t received) {
    // Flags are set only by this thread, after its last publish.
    state_.store(received & count_mask, std::memory_order_release);
    state_.notify_one();
}

void ReceivedBytesFollower::finish() {
    close(finishing);
}

void ReceivedBytesFollower::cancel() {
    close(cancelled);
}

void ReceivedBytesFollower::close(std::uint64_t flag) {
    if (!thread_.joinable())
        return;
    state_.fetch_or(flag, std::memory_order_release);
    state_.notify_one();
    thread_.join();
}

void ReceivedBytesFollower::run() {
    std::size_t done = 0;
    for (;;) {
        auto state = state_.load(std::memory_order_acquire);
        if (state & cancelled)
            return;
        auto received = static_cast<std::size_t>(state & count_mask);
        if (received > done) {
            auto length = std::min(received - done, slice_bytes);
            consume_(std::span(buffer_ + done, length));
            done += length;
            continue;
        }
        if (state & finishing)
            return;
        state_.wait(state, std::memory_order_acquire);
    }
}

} // namespace quorvan::updater
