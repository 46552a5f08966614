/*
 * Decides by address whether a request is for the embedded content, and words the headers and
 * reason phrase of the answer.
 */
#include "shell/windows/local_origin_route.hpp"

namespace quorvan::shell::webview2_backend {

bool is_local_page(std::string_view uri) {
    if (!uri.starts_with(local_origin))
        return false;
    std::string_view rest = uri.substr(local_origin.size());
    // The next character must end the host name: "/index" or "?x" after the origin passes, while
    // ".example" or ":8080" means another host or port and fails.
    return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

std::optional<LocalResponse> answer_local_request(const BuiltinAssets& assets,
                                                  std::string_view uri) {
    if (!is_local_page(uri))
        return std::nullopt;
    return serve_local_request(assets, local_origin, uri);
}

std::string response_header_lines(const LocalResponse& response) {
    return "Content-Type: " + response.content_type +
           "\r\nAccess-Control-Allow-Origin: " + response.access_control_allow_origin;
}

std::string_view response_reason(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 404:
        return "Not Found";
    default:
        return "Internal Server Error";
    }
}

} // namespace quorvan::shell::webview2_backend
