#pragma once

#include "content/builtin_assets.hpp"
#include "content/local_origin.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace quorvan::shell::webview2_backend {

// The embedded content's origin. The runtime lets a program answer plain http
// for a host it never resolves, and ".localhost" names stay on the machine.
inline constexpr std::string_view local_origin = "http://quorvan.localhost";

// The filter the web view is given for WebResourceRequested.
inline constexpr std::wstring_view local_origin_filter = L"http://quorvan.localhost/*";

// Whether this address is one of the local origin's pages: the origin itself,
// followed by nothing, a path, a query or a fragment. Anything else (the web
// app above all) is a live session an update must not tear down.
bool is_local_page(std::string_view uri);

// The answer to a request the web view routed to us, or nothing when the
// address does not belong to the local origin (another host that merely starts
// with the same letters, a port, https): those go to the network as usual.
std::optional<LocalResponse> answer_local_request(const BuiltinAssets& assets,
                                                  std::string_view uri);

// The header block CreateWebResourceResponse takes: "Name: value" lines
// separated by CRLF.
std::string response_header_lines(const LocalResponse& response);

// The reason phrase that goes with the status of a local answer.
std::string_view response_reason(int status);

} // namespace quorvan::shell::webview2_backend
