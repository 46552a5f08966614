#pragma once

#include "content/builtin_assets.hpp"

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace quorvan {

struct LocalAsset {
    std::string key;
    std::vector<std::uint8_t> bytes;
    std::string content_type;
};

struct LocalResponse {
    int status;
    std::string content_type;
    std::string access_control_allow_origin;
    std::vector<std::uint8_t> body;
};

// The table key for a request path: "a\\b" -> "/a/b", "" -> "/".
std::string asset_key(std::string_view path);

// Error text: "asset not found: <path>".
std::expected<LocalAsset, std::string> find_local_asset(const BuiltinAssets& assets,
                                                        std::string_view path);

// Answers one request of the web view to the local origin. `origin` is the
// scheme, "://" and host of the main window's first page (no trailing slash);
// it is also the Access-Control-Allow-Origin value. Method, headers and body
// of the request play no part.
LocalResponse serve_local_request(const BuiltinAssets& assets, std::string_view origin,
                                  std::string_view uri);

} // namespace quorvan
