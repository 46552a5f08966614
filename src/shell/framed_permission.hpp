#pragma once

#include <string_view>

namespace quorvan::shell {

// What the window shell does with a permission request before the web
// engine's own prompt sees it: refuse it outright, or leave it to the engine.
enum class FramedPermission { refuse, engine_decides };

// A request is the page's only when it comes from the top document's own
// origin (an http or https one): a frame of another site (an advert, an
// embed) asking inside the web app would be shown to the user under the web
// app's name, and could inherit what the user granted the web app. Reading
// the clipboard needs the user's click or key as well, so a page cannot
// sample it unseen. `top_uri` is the address the top document committed.
FramedPermission judge_framed_permission(std::string_view top_uri, std::string_view requester_uri,
                                         bool clipboard_read, bool user_initiated);

} // namespace quorvan::shell
