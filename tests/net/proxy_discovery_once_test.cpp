// The once-per-run proxy look-up with a stand-in for the system's: shared by
// concurrent requests, bounded, stoppable, and safe to drop while it runs.
#include "net/proxy_discovery_once.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace quorvan::net {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using WaitEnd = ProxyDiscoveryOnce::WaitEnd;

constexpr const char* pac_address = "http://wpad.corp.example/wpad.dat";
// Far longer than any case takes: a wait that ends is known not to be this.
constexpr std::chrono::milliseconds long_bound = 60s;
// What "at once" may take on a loaded machine under the sanitizers.
constexpr std::chrono::milliseconds prompt = 2s;

// Stands in for the system's look-up: counts its runs and holds each one
// until the test opens the gate, or (if it heeds stops) until its token is
// stopped. Only the look-up's copy of the function holds `alive`, so the
// test sees when the look-up's state has been let go.
class FakeDiscovery {
  public:
    explicit FakeDiscovery(ProxyDiscoveryOnce::Outcome outcome, bool heeds_stop = false)
        : shared_(std::make_shared<Shared>()) {
        shared_->outcome = std::move(outcome);
        shared_->heeds_stop = heeds_stop;
    }

    // Once per fake.
    ProxyDiscoveryOnce::Discover function() {
        return [shared = shared_, alive = std::move(alive_)](std::stop_token stop) {
            std::unique_lock lock(shared->mutex);
            ++shared->runs;
            shared->changed.notify_all();
            if (shared->heeds_stop)
                shared->changed.wait(lock, stop, [&] { return shared->open; });
            else
                shared->changed.wait(lock, [&] { return shared->open; });
            shared->saw_stop = stop.stop_requested();
            return shared->outcome;
        };
    }

    void open() {
        std::lock_guard lock(shared_->mutex);
        shared_->open = true;
        shared_->changed.notify_all();
    }
    bool wait_until_running() {
        std::unique_lock lock(shared_->mutex);
        return shared_->changed.wait_for(lock, prompt, [&] { return shared_->runs > 0; });
    }
    int runs() {
        std::lock_guard lock(shared_->mutex);
        return shared_->runs;
    }
    bool saw_stop() {
        std::lock_guard lock(shared_->mutex);
        return shared_->saw_stop;
    }
    // True once nothing holds the look-up's copy any more.
    bool released_within(Clock::duration limit) {
        for (const auto until = Clock::now() + limit; Clock::now() < until;) {
            if (watched_.expired())
                return true;
            std::this_thread::sleep_for(5ms);
        }
        return watched_.expired();
    }

  private:
    struct Shared {
        std::mutex mutex;
        std::condition_variable_any changed;
        bool open = false;
        bool heeds_stop = false;
        bool saw_stop = false;
        int runs = 0;
        ProxyDiscoveryOnce::Outcome outcome;
    };
    std::shared_ptr<Shared> shared_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    std::weak_ptr<int> watched_ = alive_;
};

TEST(ProxyDiscoveryOnce, ConcurrentWaitersShareOneLookUp) {
    FakeDiscovery fake(pac_address);
    ProxyDiscoveryOnce discovery(fake.function());
    std::vector<std::future<ProxyDiscoveryOnce::WaitResult>> waiters;
    for (int i = 0; i < 4; ++i)
        waiters.push_back(
            std::async(std::launch::async, [&] { return discovery.wait(long_bound, {}); }));
    ASSERT_TRUE(fake.wait_until_running());
    // Give every waiter time to be inside wait() before the outcome comes.
    std::this_thread::sleep_for(100ms);
    fake.open();
    for (auto& waiter : waiters) {
        ASSERT_EQ(waiter.wait_for(prompt), std::future_status::ready);
        const auto result = waiter.get();
        EXPECT_EQ(result.end, WaitEnd::settled);
        EXPECT_EQ(result.outcome, pac_address);
    }
    EXPECT_EQ(fake.runs(), 1);
}

// Whatever the look-up ended with is what every later request gets, without
// a second look-up: an address, nothing found, and a look-up that threw.
TEST(ProxyDiscoveryOnce, TheOutcomeIsKeptForLaterRequests) {
    struct Case {
        const char* name;
        ProxyDiscoveryOnce::Discover discover;
        ProxyDiscoveryOnce::Outcome expected;
    };
    auto runs = std::make_shared<std::atomic<int>>(0);
    const Case cases[] = {
        {"an address",
         [runs](std::stop_token) -> ProxyDiscoveryOnce::Outcome {
             ++*runs;
             return pac_address;
         },
         pac_address},
        {"nothing found",
         [runs](std::stop_token) -> ProxyDiscoveryOnce::Outcome {
             ++*runs;
             return std::nullopt;
         },
         std::nullopt},
        {"an exception",
         [runs](std::stop_token) -> ProxyDiscoveryOnce::Outcome {
             ++*runs;
             throw std::runtime_error("no network");
         },
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        *runs = 0;
        ProxyDiscoveryOnce discovery(c.discover);
        for (int request = 0; request < 3; ++request) {
            const auto result = discovery.wait(10s, {});
            EXPECT_EQ(result.end, WaitEnd::settled);
            EXPECT_EQ(result.outcome, c.expected);
        }
        EXPECT_EQ(*runs, 1);
    }
}

TEST(ProxyDiscoveryOnce, PastTheBoundARequestGoesOnAndTheLateOutcomeIsKept) {
    FakeDiscovery fake(pac_address);
    ProxyDiscoveryOnce discovery(fake.function());
    const auto start = Clock::now();
    const auto first = discovery.wait(100ms, {});
    const auto waited = Clock::now() - start;
    EXPECT_EQ(first.end, WaitEnd::timed_out);
    EXPECT_EQ(first.outcome, std::nullopt);
    EXPECT_GE(waited, 100ms);
    EXPECT_LT(waited, prompt);

    // The next request also waits only its bound while the look-up runs on.
    EXPECT_EQ(discovery.wait(10ms, {}).end, WaitEnd::timed_out);
    fake.open();
    const auto late = discovery.wait(10s, {});
    EXPECT_EQ(late.end, WaitEnd::settled);
    EXPECT_EQ(late.outcome, pac_address);
    EXPECT_EQ(discovery.wait(0ms, {}).outcome, pac_address);
    EXPECT_EQ(fake.runs(), 1);
}

TEST(ProxyDiscoveryOnce, AStopRequestEndsTheWaitAtOnceAndTheLookUpGoesOn) {
    FakeDiscovery fake(pac_address, /*heeds_stop=*/true);
    ProxyDiscoveryOnce discovery(fake.function());
    std::stop_source stop;
    auto waiter = std::async(std::launch::async, [&] {
        const auto result = discovery.wait(long_bound, stop.get_token());
        return std::pair(result, Clock::now());
    });
    ASSERT_TRUE(fake.wait_until_running());
    std::this_thread::sleep_for(50ms);
    const auto stopped_at = Clock::now();
    stop.request_stop();
    ASSERT_EQ(waiter.wait_for(prompt), std::future_status::ready);
    const auto [result, returned_at] = waiter.get();
    EXPECT_EQ(result.end, WaitEnd::stopped);
    EXPECT_LT(returned_at - stopped_at, prompt);

    // One request's stop is not the look-up's: the next request gets it.
    fake.open();
    const auto next = discovery.wait(10s, {});
    EXPECT_EQ(next.end, WaitEnd::settled);
    EXPECT_EQ(next.outcome, pac_address);
    EXPECT_FALSE(fake.saw_stop());
    // A request stopped before it asks does not wait at all.
    std::stop_source already;
    already.request_stop();
    EXPECT_EQ(discovery.wait(10s, already.get_token()).end, WaitEnd::stopped);
}

// The owner goes away in the middle of a look-up: its destruction neither
// waits for the look-up nor leaves it anything freed to touch (the sanitizers
// would see that), and the look-up's state is let go once it returns.
TEST(ProxyDiscoveryOnce, DestroyingTheOwnerWhileTheLookUpRunsIsSafe) {
    for (const bool heeds_stop : {true, false}) {
        SCOPED_TRACE(heeds_stop ? "a look-up that heeds the stop"
                                : "a look-up that nothing interrupts");
        FakeDiscovery fake(pac_address, heeds_stop);
        auto discovery = std::make_unique<ProxyDiscoveryOnce>(fake.function());
        EXPECT_EQ(discovery->wait(10ms, {}).end, WaitEnd::timed_out);
        ASSERT_TRUE(fake.wait_until_running());
        const auto start = Clock::now();
        discovery.reset();
        EXPECT_LT(Clock::now() - start, prompt);
        if (heeds_stop) {
            EXPECT_TRUE(fake.released_within(prompt));
            EXPECT_TRUE(fake.saw_stop());
        } else {
            EXPECT_FALSE(fake.released_within(50ms));
            fake.open();
            EXPECT_TRUE(fake.released_within(prompt));
        }
    }
}

} // namespace
} // namespace quorvan::net
