#pragma once

#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvan {

// Where a page calling a native operation comes from: the embedded content,
// the deployed web app, or anywhere else.
enum class PageOrigin { local, web_app, remote };

// One entry of the capability set: an operation that pages may call.
struct PermittedOperation {
    std::string_view operation;              // e.g. "app:read_version"
    std::vector<std::string> window_labels;  // label patterns ("main")
    std::vector<std::string> webview_labels; // label patterns (none)
    PageOrigin origin;
    std::optional<std::vector<std::string>> scope; // allowed values (URL patterns)
};

// Every operation name the shell knows, permitted or not.
std::span<const std::string_view> known_operations();

// The compiled-in capability set: 98 operations for the local origin, and
// link opening (same scope) for the web app.
std::vector<PermittedOperation> default_permitted_operations();

struct CallRequest {
    std::string_view operation;
    std::string_view window_label;
    std::string_view webview_label;
    PageOrigin origin;
};

struct CallAllowed {
    std::vector<std::string> scope; // union of the matching entries' scopes
};

// Decides a call from a page. On refusal the error is the text the calling
// script receives: "Command <op> not allowed by ACL" or "Command <op> not found".
std::expected<CallAllowed, std::string> decide_call(std::span<const PermittedOperation> permitted,
                                                    const CallRequest& call);

// Refused with "Not allowed to open url <url>" unless the URL fits one of the
// scope patterns (mailto:*, tel:*, http://*, https://*).
std::expected<void, std::string> check_url_scope(std::span<const std::string> scope,
                                                 std::string_view url);

} // namespace quorvan
