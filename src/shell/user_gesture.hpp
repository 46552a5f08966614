#pragma once

#include <chrono>
#include <optional>

namespace quorvan::shell {

// The user's last click or key press in a web view, as native code saw it
// (pages cannot make these), spent by at most one action that needs the
// user's intent, such as opening another program. Without it a script could
// open a browser window per loop turn. Main thread only.
class UserGesture {
  public:
    using Clock = std::chrono::steady_clock;
    // How long a click or key press vouches for an action that follows it.
    static constexpr Clock::duration lifetime = std::chrono::seconds(1);

    void note(Clock::time_point at);

    // Whether a gesture no older than `lifetime` is there to spend; spends it.
    bool take(Clock::time_point now);

  private:
    std::optional<Clock::time_point> last_;
};

} // namespace quorvan::shell
