#pragma once

#include "config/capabilities.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace quorvan {
struct AppConfig;
}

namespace quorvan::shell::webview2_backend {

// Where a page with this address stands for the capability set: the local
// origin, the web app's origin (that of `web_app_url`), or remote.
PageOrigin classify_page(std::string_view page_uri, std::string_view web_app_url);

// Which document posted a message: the web view's top-level one, or a frame
// inside it.
enum class SenderFrame { top, child };

// Decides one message of the page's web-message channel. `message_json` is the
// message as the runtime hands it over (JSON), `source_uri` the address of the
// document that sent it as the runtime knows it. A call of the command bridge
// ({"id": n, "cmd": "...", "args": {...}}) is decided by the capability set
// and answered with the JSON text to post back to the page
// ({"quorvanReply": n, "value": ...} or {"quorvanReply": n, "error": "..."}).
// Plain messages and anything malformed get no answer. `shell_version` is the
// WebView2 runtime's version, which app.shell_version answers.
std::optional<std::string> answer_web_message(const AppConfig& config,
                                              std::string_view shell_version, SenderFrame frame,
                                              std::string_view source_uri,
                                              std::string_view message_json);

} // namespace quorvan::shell::webview2_backend
