/*
 * Checks the line of permission prompts, of which one is open at a time. Asks come in through add
 * with a ticket and either open at once, wait, join an equal ask already in line, or are refused
 * when a bound is reached. Closing the open ask hands back the tickets that shared it and brings
 * up the next one, so a single answer can settle them together. Clearing hands back all tickets at
 * once.
 */
#include "shell/prompt_queue.hpp"

#include <gtest/gtest.h>

namespace quorvan::shell {
namespace {

using enum PermissionKind;
using Placed = PromptQueue::Placed;
using Tickets = std::vector<PromptQueue::Ticket>;

PermissionAsk ask(const char* origin, std::vector<PermissionKind> kinds) {
    return {origin, std::move(kinds)};
}

TEST(PromptQueue, RepeatsJoinTheOpenAskAndOthersWaitInTurn) {
    PromptQueue queue;
    EXPECT_EQ(queue.open(), nullptr);
    EXPECT_EQ(queue.add(1, ask("https://a.example", {camera, microphone})), Placed::opened);
    EXPECT_EQ(queue.add(2, ask("https://a.example", {notifications})), Placed::queued);
    // The same site and kinds, in another order: the open one.
    EXPECT_EQ(queue.add(3, ask("https://a.example", {microphone, camera})), Placed::joined);
    EXPECT_EQ(queue.add(4, ask("https://b.example", {camera, microphone})), Placed::queued);
    // Only the same set of kinds joins. The camera alone waits on its own, even though the open
    // ask includes it.
    EXPECT_EQ(queue.add(5, ask("https://a.example", {camera})), Placed::queued);
    // A repeat of one that is waiting joins it there.
    EXPECT_EQ(queue.add(6, ask("https://a.example", {notifications})), Placed::joined);

    ASSERT_NE(queue.open(), nullptr);
    EXPECT_EQ(*queue.open(), ask("https://a.example", {camera, microphone}));
    // Tickets come back in the order they were added: 1 opened the ask and 3 joined it, while 2
    // belongs to the ask that opens next.
    EXPECT_EQ(queue.close(), (Tickets{1, 3}));
    EXPECT_EQ(*queue.open(), ask("https://a.example", {notifications}));
    EXPECT_EQ(queue.close(), (Tickets{2, 6}));
    EXPECT_EQ(*queue.open(), ask("https://b.example", {camera, microphone}));
    EXPECT_EQ(queue.close(), Tickets{4});
    EXPECT_EQ(queue.close(), Tickets{5});
    EXPECT_EQ(queue.open(), nullptr);
    EXPECT_EQ(queue.close(), Tickets{});
    // Empty again: the next ask opens at once.
    EXPECT_EQ(queue.add(7, ask("https://a.example", {camera})), Placed::opened);
}

TEST(PromptQueue, AFullLineRefusesUntilThereIsRoomAgain) {
    PromptQueue queue;
    const std::vector<PermissionKind> kinds{location};
    auto site = [](int n) { return "https://s" + std::to_string(n) + ".example"; };
    EXPECT_EQ(queue.add(100, {site(0), kinds}), Placed::opened);
    // The open ask does not count against max_waiting, so that many more fit behind site 0.
    for (int n = 1; n <= static_cast<int>(PromptQueue::max_waiting); ++n)
        EXPECT_EQ(queue.add(100 + n, {site(n), kinds}), Placed::queued) << n;
    EXPECT_EQ(queue.add(200, {site(99), kinds}), Placed::refused);
    // Repeats of what is in line still join it, up to a bound of their own.
    for (PromptQueue::Ticket t = 1; t <= PromptQueue::max_joined; ++t)
        EXPECT_EQ(queue.add(300 + t, {site(0), kinds}), Placed::joined) << t;
    // The bound on joins is per ask: site 0 is full, yet site 1 still takes a repeat on the next
    // line.
    EXPECT_EQ(queue.add(400, {site(0), kinds}), Placed::refused);
    EXPECT_EQ(queue.add(401, {site(1), kinds}), Placed::joined);

    // The ticket that opened the ask comes on top of the max_joined repeats.
    EXPECT_EQ(queue.close().size(), PromptQueue::max_joined + 1);
    // Closing site 0 made site 1 the open ask and freed one waiting place. Site 99, refused
    // before, takes it, so site 98 finds the line full again.
    EXPECT_EQ(queue.add(500, {site(99), kinds}), Placed::queued);
    EXPECT_EQ(queue.add(501, {site(98), kinds}), Placed::refused);
}

TEST(PromptQueue, ClearHandsBackEveryTicketHeld) {
    PromptQueue queue;
    queue.add(1, ask("https://a.example", {camera}));
    queue.add(2, ask("https://a.example", {camera}));
    queue.add(3, ask("https://b.example", {screen}));
    // The open ask's tickets come first, then those of the asks behind it.
    EXPECT_EQ(queue.clear(), (Tickets{1, 2, 3}));
    EXPECT_EQ(queue.open(), nullptr);
    EXPECT_EQ(queue.clear(), Tickets{});
}

} // namespace
} // namespace quorvan::shell
