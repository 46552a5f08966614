#pragma once

#include "config/capabilities.hpp"

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quorvan {
struct AppConfig;
}

namespace quorvan::shell {

// Name of the script message channel that carries page calls to native code.
inline constexpr std::string_view bridge_channel = "quorvanIpc";

// Names of the operations this shell carries out itself.
namespace command {
inline constexpr std::string_view open_url = "opener.open_url";
inline constexpr std::string_view app_name = "app.name";
inline constexpr std::string_view app_version = "app.version";
inline constexpr std::string_view app_identifier = "app.identifier";
inline constexpr std::string_view app_shell_version = "app.shell_version";
} // namespace command

// The script, run first in every page, that defines the frozen global
// window.__quorvanIpc: post(text) sends a message without answer,
// invoke(command, args) returns a promise of the native answer. With
// WebKitGTK every frame can post to the channel, so each call carries
// `call_key`, a secret of this run that only this script (injected into top
// frames alone) knows, and the address of the document the script started in:
// a call without the key came from a frame or from outside the script.
std::string bridge_script(std::string_view call_key = {});

// Reads one string argument of a call, if the page passed one.
using StringArg = std::function<std::optional<std::string>(std::string_view key)>;

// A call from a page: `origin` is what the backend found the page's current
// address to be (the web view's view, not what the page says of itself).
// `user_gesture` tells whether the user clicked or pressed a key in the view
// just before (seen by native code, spent by this call); the web app may open
// an address only then.
struct PageCall {
    std::string_view operation;
    PageOrigin origin;
    StringArg string_arg;
    bool user_gesture = false;
};

// Whether the page's address is on the local origin: local, else remote (the
// backend tells the web app apart, having a URL parser at hand).
PageOrigin page_origin_of(std::string_view page_uri, std::string_view local_origin);

// A call decided with the capability set of the main window's page. Opening
// an address starts another program and may wait on the desktop, so it is
// left to the caller's choice of thread: `answer` holds once
// `url_to_open`, when there is one, has been opened.
struct DecidedCall {
    std::expected<std::string, std::string> answer;
    std::optional<std::string> url_to_open;
};
DecidedCall decide_page_call(const AppConfig& config, std::string_view shell_version,
                             const PageCall& call);

// Opens the decided call's address, if it has one (any thread); the call's
// answer, or the opener's failure.
std::expected<std::string, std::string> finish_opening(DecidedCall decided);

// Decides the call with the capability set of the main window's page and
// carries it out; `shell_version` is the web engine's own version as the
// backend reads it at run time. The value is the JSON text of the result; the
// error is the exact text the calling script receives.
std::expected<std::string, std::string>
handle_page_call(const AppConfig& config, std::string_view shell_version, const PageCall& call);

} // namespace quorvan::shell
