/*
 * Reduces both addresses to web origins and applies two tests in turn; a request that passes both
 * goes on to the engine.
 */
#include "shell/framed_permission.hpp"

#include "shell/page_origin.hpp"

namespace quorvan::shell {

FramedPermission judge_framed_permission(std::string_view top_uri, std::string_view requester_uri,
                                         bool clipboard_read, bool user_initiated) {
    const auto top = web_origin_of(top_uri);
    const auto requester = web_origin_of(requester_uri);
    // An address without a web origin is refused before the comparison, so two empty results never
    // match.
    if (!top || !requester || *top != *requester)
        return FramedPermission::refuse;
    if (clipboard_read && !user_initiated)
        return FramedPermission::refuse;
    return FramedPermission::engine_decides;
}

} // namespace quorvan::shell
