#pragma once

#include "shell/permission_store.hpp"

#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace quorvan::shell {

enum class PermissionVerdict { allow, deny, ask };

struct PermissionJudgement {
    PermissionVerdict verdict;
    std::string origin; // the requester's; empty when there is none
};

// Who is asking is the top frame's committed page: the address a view shows
// already names a navigation's target while the old page still runs, and a
// page that asked then would be taken for the one it is leaving for. So a
// request made between pages is refused, as is one from a page that is not
// http or https or that wants nothing this program asks about. Otherwise the
// remembered answers decide (one kind blocked blocks the request); the user
// is asked about the rest, and always about sharing the screen.
PermissionJudgement judge_request(const PermissionStore& store, std::string_view committed_uri,
                                  bool between_pages, std::span<const PermissionKind> kinds);

// Whether the page may list the capture devices: only a site allowed the
// camera or the microphone may, by the same reckoning of who asks.
bool may_list_devices(const PermissionStore& store, std::string_view committed_uri,
                      bool between_pages);

// Keeps the user's answer for each kind but the screen, which is asked every
// time: a page that may watch the whole screen once should not be able to
// again, unseen, months later.
std::expected<void, std::string> remember_answer(PermissionStore& store, std::string_view origin,
                                                 std::span<const PermissionKind> kinds, bool allow);

} // namespace quorvan::shell
