#include "updater/received_bytes_follower.hpp"

#include <algorithm>
#include <utility>

namespace quorvan::updater {
namespace {

// Bounds how long a cancel waits for the consumer.
constexpr std::size_t slice_bytes = 4u << 20;

} // namespace

ReceivedBytesFollower::ReceivedBytesFollower(const std::uint8_t* buffer, Consumer consume)
    : buffer_(buffer), consume_(std::move(consume)), thread_([this] { run(); }) {}

ReceivedBytesFollower::~ReceivedBytesFollower() {
    cancel();
}

void ReceivedBytesFollower::publish(std::size_t received) {
    {
        std::lock_guard lock(mutex_);
        received_ = received;
    }
    changed_.notify_one();
}

void ReceivedBytesFollower::finish() {
    close(finishing_);
}

void ReceivedBytesFollower::cancel() {
    close(cancelled_);
}

void ReceivedBytesFollower::close(bool& flag) {
    if (!thread_.joinable())
        return;
    {
        std::lock_guard lock(mutex_);
        flag = true; // a member, guarded by mutex_
    }
    changed_.notify_one();
    thread_.join();
}

void ReceivedBytesFollower::run() {
    std::size_t done = 0;
    for (;;) {
        std::size_t received;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return cancelled_ || finishing_ || received_ > done; });
            if (cancelled_ || received_ <= done)
                return;
            received = received_;
        }
        // One slice at a time, so that a cancel is seen between slices.
        auto length = std::min(received - done, slice_bytes);
        consume_(std::span(buffer_ + done, length));
        done += length;
    }
}

} // namespace quorvan::updater
