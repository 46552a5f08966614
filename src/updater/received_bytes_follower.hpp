#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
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
    void close(bool& flag);

    const std::uint8_t* buffer_;
    Consumer consume_;
    // A mutex and condition variable rather than std::atomic::wait: without a
    // futex (mingw's libstdc++) GCC 12's atomic wait can miss a wake-up, and
    // the follower then never sees the finish (seen under Wine).
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t received_ = 0;
    bool finishing_ = false;
    bool cancelled_ = false;
    std::thread thread_;
};

} // namespace quorvan::updater
