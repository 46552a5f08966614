#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace quorvan::net {

// Finding where the proxy configuration comes from (a PAC script's address,
// by automatic detection) can take seconds on a network that offers none, and
// the answer does not change while the program runs. So the look-up runs at
// most once, when a request first needs it, and every later request reuses
// what it found. A request waits for it only up to a bound of its own and
// can be stopped while it waits; the look-up goes on regardless, so an
// outcome that comes too late for one request still serves the next.
//
// Any thread may call wait(), several at once: they share one look-up, which
// runs on a thread of its own. That thread holds only state it shares with
// this object, so destroying the object never waits for it: destruction asks
// the look-up to stop (through the token `discover` receives) and leaves the
// thread to end by itself. No call to wait() may be under way when the
// object is destroyed.
class ProxyDiscoveryOnce {
  public:
    // The address found, or nothing if there is none.
    using Outcome = std::optional<std::string>;
    // Should return soon after its token is stopped; one that cannot (a
    // system call that nothing interrupts) keeps its thread until it returns,
    // and its outcome is then dropped. An exception counts as nothing found.
    using Discover = std::function<Outcome(std::stop_token)>;

    enum class WaitEnd {
        settled,   // the look-up has finished: its outcome is given
        timed_out, // the bound passed first
        stopped,   // the caller's stop request came first
    };
    struct WaitResult {
        WaitEnd end = WaitEnd::timed_out;
        Outcome outcome; // when settled
    };

    explicit ProxyDiscoveryOnce(Discover discover);
    ~ProxyDiscoveryOnce();
    ProxyDiscoveryOnce(const ProxyDiscoveryOnce&) = delete;
    ProxyDiscoveryOnce& operator=(const ProxyDiscoveryOnce&) = delete;

    // Starts the look-up if nothing has yet, then waits at most `bound` for
    // its outcome; a stop request on `stop` ends the wait at once.
    WaitResult wait(std::chrono::milliseconds bound, std::stop_token stop);

  private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace quorvan::net
