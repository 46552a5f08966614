#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <thread>

namespace quorvan::updater {

// Feeds a buffer that another thread is filling to `consume` on a thread of
// its own, in order and each byte once. Digesting a package costs about as
// much CPU as receiving it; following the receive position on a second core
// lets the digest be ready almost as soon as the last byte is.
//
// One producer: the thread that fills the buffer calls every member. The
// buffer must not move or change below a published position.
class ReceivedBytesFollower {
  public:
    using Consumer = std::function<void(std::span<const std::uint8_t>)>;

    ReceivedBytesFollower(const std::uint8_t* buffer, Consumer consume);
    ReceivedBytesFollower(const ReceivedBytesFollower&) = delete;
    ReceivedBytesFollower& operator=(const ReceivedBytesFollower&) = delete;
    ~ReceivedBytesFollower(); // cancels

    // Bytes [0, received) are written. Call with growing values only.
    void publish(std::size_t received);
    // Returns once every published byte has been consumed.
    void finish();
    // Returns as soon as the consumer has stopped, whatever it has not read.
    void cancel();

  private:
    void run();
    void close(std::uint64_t flag);

    const std::uint8_t* buffer_;
    Consumer consume_;
    // The received count and the two stop flags share one word so that a
    // single wait covers all three.
    std::atomic<std::uint64_t> state_{0};
    std::thread thread_;
};

} // namespace quorvan::updater
