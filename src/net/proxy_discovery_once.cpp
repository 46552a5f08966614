#include "net/proxy_discovery_once.hpp"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <utility>

namespace quorvan::net {

struct ProxyDiscoveryOnce::State {
    explicit State(Discover discover) : discover(std::move(discover)) {}

    Discover discover;
    // Stopped when the owner is destroyed.
    std::stop_source owner;
    std::mutex mutex;
    // condition_variable_any: only it can wait on a stop token as well.
    std::condition_variable_any settled_changed;
    bool started = false;
    bool settled = false;
    Outcome outcome;
};

namespace {

ProxyDiscoveryOnce::Outcome discover_guarded(const ProxyDiscoveryOnce::Discover& discover,
                                             std::stop_token stop) noexcept {
    try {
        return discover(std::move(stop));
    } catch (...) {
        // Without a proxy configuration a request still goes direct (or
        // through the fixed proxy); that is better than no request at all.
        return std::nullopt;
    }
}

} // namespace

ProxyDiscoveryOnce::ProxyDiscoveryOnce(Discover discover)
    : state_(std::make_shared<State>(std::move(discover))) {}

ProxyDiscoveryOnce::~ProxyDiscoveryOnce() {
    state_->owner.request_stop();
}

ProxyDiscoveryOnce::WaitResult ProxyDiscoveryOnce::wait(std::chrono::milliseconds bound,
                                                        std::stop_token stop) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    State& state = *state_;
    std::unique_lock lock(state.mutex);
    if (!state.started) {
        state.started = true;
        try {
            // Detached: the owner must be free to go while a look-up that
            // nothing can interrupt is still under way; the thread's share
            // of the state keeps what it touches alive.
            std::thread([shared = state_] {
                Outcome outcome = discover_guarded(shared->discover, shared->owner.get_token());
                std::lock_guard finished(shared->mutex);
                shared->outcome = std::move(outcome);
                shared->settled = true;
                shared->settled_changed.notify_all();
            }).detach();
        } catch (const std::exception&) {
            // No thread to look with: nothing found, for the whole run.
            state.settled = true;
        }
    }
    state.settled_changed.wait_until(lock, stop, deadline, [&state] { return state.settled; });
    if (stop.stop_requested())
        return {WaitEnd::stopped, std::nullopt};
    if (!state.settled)
        return {WaitEnd::timed_out, std::nullopt};
    return {WaitEnd::settled, state.outcome};
}

} // namespace quorvan::net
