#pragma once

#include "capabilities.hpp"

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
// invoke(command, args) returns a promise of the native answer.
std::string bridge_script();

// Reads one string argument of a call, if the page passed one.
using StringArg = std::function<std::optional<std::string>(std::string_view key)>;

// A call from a page as the web view reports it: `page_uri` is the page's
// current address, which decides whether it is the local origin.
struct PageCall {
    std::string_view operation;
    std::string_view page_uri;
    StringArg string_arg;
};

// The page's origin as the capability set sees it.
PageOrigin page_origin_of(std::string_view page_uri, std::string_view local_origin);

// What the backend tells the bridge about itself.
struct ShellFacts {
    std::string_view local_origin;  // "quorvan://localhost"
    std::string_view shell_version; // the web engine's own version, as it reports it at run time
};

// Decides the call with the capability set of the main window's page and
// carries it out. The value is the JSON text of the result; the error is the
// exact text the calling script receives.
std::expected<std::string, std::string>
handle_page_call(const AppConfig& config, const ShellFacts& shell, const PageCall& call);

} // namespace quorvan::shell
