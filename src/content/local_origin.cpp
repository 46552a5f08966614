#include "content/local_origin.hpp"

#include "content/content_sniffing.hpp"
#include "text/percent_decoding.hpp"
#include "text/utf8_repair.hpp"

#include <array>
#include <utility>

namespace quorvan {
namespace {

struct ExtensionType {
    std::string_view extension;
    std::string_view type;
};

constexpr ExtensionType types_by_extension[] = {
    {"css", "text/css"},
    {"less", "text/css"},
    {"sass", "text/css"},
    {"styl", "text/css"},
    {"csv", "text/csv"},
    {"html", "text/html"},
    {"ico", "image/vnd.microsoft.icon"},
    {"js", "text/javascript"},
    {"mjs", "text/javascript"},
    {"json", "application/json"},
    {"jsonld", "application/ld+json"},
    {"mp4", "video/mp4"},
    {"bin", "application/octet-stream"},
    {"rtf", "application/rtf"},
    {"svg", "image/svg+xml"},
    {"txt", "text/plain"},
};

// The last "."-separated part of the path, compared with case.
std::string_view type_by_extension(std::string_view path) {
    const std::size_t dot = path.rfind('.');
    const std::string_view extension = dot == std::string_view::npos ? path : path.substr(dot + 1);
    for (const ExtensionType& entry : types_by_extension)
        if (entry.extension == extension)
            return entry.type;
    return "text/html";
}

std::string_view content_type_for(std::span<const std::uint8_t> bytes, std::string_view path) {
    if (path.ends_with(".svg"))
        return type_by_extension(path);
    if (const auto sniffed = sniff_content_type(bytes); sniffed && *sniffed != "text/plain")
        return *sniffed;
    return type_by_extension(path);
}

// The URI is the web view's, already normalised by its URL parser; with the
// query and fragment cut off, it is on the origin only if the origin is all of
// it or is followed by the path. Another host, port or user name never is.
bool is_on_origin(std::string_view uri, std::string_view origin) {
    return uri.starts_with(origin) && (uri.size() == origin.size() || uri[origin.size()] == '/');
}

} // namespace

std::string asset_key(std::string_view path) {
    std::string key;
    key.reserve(path.size() + 1);
    std::size_t at = 0;
    while (at <= path.size()) {
        std::size_t end = path.find_first_of("/\\", at);
        if (end == std::string_view::npos)
            end = path.size();
        const std::string_view segment = path.substr(at, end - at);
        if (!segment.empty() && segment != ".") {
            key += '/';
            key += segment;
        }
        at = end + 1;
    }
    if (key.empty())
        key.push_back('/');
    return key;
}

std::expected<LocalAsset, std::string> find_local_asset(const BuiltinAssets& assets,
                                                        std::string_view request_path) {
    if (request_path.ends_with('/'))
        request_path.remove_suffix(1);
    std::string path = repair_utf8(percent_decode(request_path));
    if (path.empty())
        path = "index.html";
    else if (path.front() == '/')
        path.erase(0, 1);

    const std::array<std::string, 4> candidates{asset_key(path), asset_key(path + ".html"),
                                                asset_key(path + "/index.html"), "/index.html"};
    for (const std::string& key : candidates) {
        std::optional<std::vector<std::uint8_t>> bytes = read_builtin_asset(assets, key);
        if (!bytes)
            continue;
        if (key.ends_with(".html") && !is_valid_utf8(*bytes)) {
            const std::string text = repair_utf8(*bytes);
            bytes->assign(text.begin(), text.end());
        }
        std::string type(content_type_for(*bytes, path));
        return LocalAsset{key, std::move(*bytes), std::move(type)};
    }
    return std::unexpected("asset not found: " + path);
}

LocalResponse serve_local_request(const BuiltinAssets& assets, std::string_view origin,
                                  std::string_view uri) {
    if (const std::size_t cut = uri.find_first_of("?#"); cut != std::string_view::npos)
        uri = uri.substr(0, cut);
    // The scheme answers whatever host a page names: "quorvan://LOCALHOST/"
    // inside a remote page's frame would be the splash page under another
    // origin, out of reach of every check that compares origins. Only the
    // origin itself is served.
    if (!is_on_origin(uri, origin)) {
        static constexpr std::string_view text = "not found";
        return LocalResponse{404, "text/plain", std::string(origin),
                             std::vector<std::uint8_t>(text.begin(), text.end())};
    }
    std::string_view path = uri.substr(origin.size());

    std::expected<LocalAsset, std::string> found = find_local_asset(assets, path);
    if (!found) {
        const std::string& text = found.error();
        return LocalResponse{500, "text/plain", std::string(origin),
                             std::vector<std::uint8_t>(text.begin(), text.end())};
    }
    return LocalResponse{200, std::move(found->content_type), std::string(origin),
                         std::move(found->bytes)};
}

} // namespace quorvan
