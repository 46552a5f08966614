/*
 * Keeps permission asks in arrival order, the front one open. add() joins, appends or refuses;
 * close() drops the front, which opens the next, and hands back its tickets for the caller to
 * answer.
 */
#include "shell/prompt_queue.hpp"

#include <algorithm>

namespace quorvan::shell {

PromptQueue::Placed PromptQueue::add(Ticket ticket, PermissionAsk ask) {
    // Camera and microphone asked in either order are one ask.
    std::sort(ask.kinds.begin(), ask.kinds.end());
    // unique() drops only equal neighbours, hence the sort first.
    ask.kinds.erase(std::unique(ask.kinds.begin(), ask.kinds.end()), ask.kinds.end());
    for (Entry& entry : entries_) {
        if (entry.ask != ask)
            continue;
        // The first ticket counts too, so one ask holds up to 33: its own and 32 joined.
        if (entry.tickets.size() > max_joined)
            return Placed::refused;
        entry.tickets.push_back(ticket);
        return Placed::joined;
    }
    // Likewise up to 9 entries: the open one and 8 waiting.
    if (entries_.size() > max_waiting)
        return Placed::refused;
    entries_.push_back({std::move(ask), {ticket}});
    return entries_.size() == 1 ? Placed::opened : Placed::queued;
}

// The pointer holds until close() or clear() removes the entry; add() does not move the deque's
// elements.
const PermissionAsk* PromptQueue::open() const {
    return entries_.empty() ? nullptr : &entries_.front().ask;
}

std::vector<PromptQueue::Ticket> PromptQueue::close() {
    if (entries_.empty())
        return {};
    std::vector<Ticket> tickets = std::move(entries_.front().tickets);
    entries_.pop_front();
    return tickets;
}

std::vector<PromptQueue::Ticket> PromptQueue::clear() {
    std::vector<Ticket> tickets;
    for (Entry& entry : entries_)
        tickets.insert(tickets.end(), entry.tickets.begin(), entry.tickets.end());
    entries_.clear();
    return tickets;
}

} // namespace quorvan::shell
