#pragma once

#include "shell/permission_store.hpp"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace quorvan::shell {

// A site's request as the user is asked about it.
struct PermissionAsk {
    std::string origin;
    std::vector<PermissionKind> kinds;
    bool operator==(const PermissionAsk&) const = default;
};

// The permission prompts of one window: one open at a time, the rest waiting
// in order, so that a page cannot pile prompts on the screen or swap one for
// another under the user's pointer. A request that repeats one already open
// or waiting joins it and gets the same answer; a page that keeps asking for
// other things finds the line full and is refused. Requests are the caller's
// tickets. Main thread only.
class PromptQueue {
  public:
    using Ticket = std::uint64_t;

    // Asks waiting behind the open one, and requests joining any one ask.
    static constexpr std::size_t max_waiting = 8;
    static constexpr std::size_t max_joined = 32;

    enum class Placed {
        opened,  // nothing was open: this one is now
        joined,  // the same ask is open or waiting
        queued,  // waits behind the others
        refused, // the line is full; the caller refuses it
    };
    Placed add(Ticket ticket, PermissionAsk ask);

    // The ask the user is being asked, if any.
    const PermissionAsk* open() const;

    // Ends the open ask: its tickets in the order they came, all to get the
    // same answer. The next waiting ask, if any, is open from then on.
    std::vector<Ticket> close();

    // Ends them all (the window is going away): every ticket held.
    std::vector<Ticket> clear();

  private:
    struct Entry {
        PermissionAsk ask;
        std::vector<Ticket> tickets;
    };
    std::deque<Entry> entries_; // the first is open
};

} // namespace quorvan::shell
