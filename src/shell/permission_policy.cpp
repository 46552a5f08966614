/*
 * Decides permission requests from the answers in a PermissionStore. judge_request() and
 * may_list_devices() first settle who asks through requester(), then look that origin up;
 * remember_answer() writes the user's reply back for later requests. The screen kind is skipped
 * both when reading and when writing, so it counts as unanswered each time.
 */
#include "shell/permission_policy.hpp"

#include "shell/page_origin.hpp"

#include <optional>

namespace quorvan::shell {
namespace {

std::optional<std::string> requester(std::string_view committed_uri, bool between_pages) {
    if (between_pages)
        return std::nullopt;
    return web_origin_of(committed_uri);
}

bool is_remembered(PermissionKind kind) {
    return kind != PermissionKind::screen;
}

} // namespace

PermissionJudgement judge_request(const PermissionStore& store, std::string_view committed_uri,
                                  bool between_pages, std::span<const PermissionKind> kinds) {
    auto origin = requester(committed_uri, between_pages);
    // An empty list must stop here, since all_allowed starts true and would allow it.
    if (!origin || kinds.empty())
        return {PermissionVerdict::deny, origin.value_or("")};
    bool all_allowed = true;
    for (PermissionKind kind : kinds) {
        auto answer = is_remembered(kind) ? store.allowed(*origin, kind) : std::nullopt;
        if (answer == false)
            return {PermissionVerdict::deny, *origin};
        // An unanswered kind equals neither true nor false, so it clears the flag without denying.
        // Camera allowed and microphone unanswered gives ask, yet a blocked kind later in the list
        // still denies.
        all_allowed = all_allowed && answer == true;
    }
    return {all_allowed ? PermissionVerdict::allow : PermissionVerdict::ask, *origin};
}

bool may_list_devices(const PermissionStore& store, std::string_view committed_uri,
                      bool between_pages) {
    auto origin = requester(committed_uri, between_pages);
    return origin && (store.allowed(*origin, PermissionKind::camera) == true ||
                      store.allowed(*origin, PermissionKind::microphone) == true);
}

std::expected<void, std::string> remember_answer(PermissionStore& store, std::string_view origin,
                                                 std::span<const PermissionKind> kinds,
                                                 bool allow) {
    std::expected<void, std::string> first_failure;
    // Goes on after a failure, so the remaining kinds still reach the store; the first error is
    // the one returned.
    for (PermissionKind kind : kinds)
        if (is_remembered(kind))
            if (auto kept = store.remember(origin, kind, allow); !kept && first_failure)
                first_failure = std::move(kept);
    return first_failure;
}

} // namespace quorvan::shell
