/*
 * Opens addresses with the system's default handler unless a replacement opener is installed; a
 * mutex guards the replacement.
 */
#include "shell/url_opener.hpp"

#include <gio/gio.h>
#include <mutex>

namespace quorvan::shell {
namespace {

std::mutex opener_mutex;
UrlOpener replacement;

std::expected<void, std::string> launch_default_handler(std::string_view url) {
    std::string text(url);
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(text.c_str(), nullptr, &error)) {
        std::string message = error ? error->message : "no handler for " + text;
        g_clear_error(&error);
        return std::unexpected(message);
    }
    return {};
}

} // namespace

std::expected<void, std::string> open_url(std::string_view url) {
    // Copied under the lock and called outside it, so a slow opener does not hold up other threads
    // and may itself call replace_url_opener().
    UrlOpener opener;
    {
        std::lock_guard lock(opener_mutex);
        opener = replacement;
    }
    return opener ? opener(url) : launch_default_handler(url);
}

void replace_url_opener(UrlOpener opener) {
    // An empty opener brings the default handler back.
    std::lock_guard lock(opener_mutex);
    replacement = std::move(opener);
}

} // namespace quorvan::shell
