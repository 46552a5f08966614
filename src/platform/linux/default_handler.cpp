/*
 * Asks GIO to launch the address and returns its error text on failure.
 */
#include "platform/default_handler.hpp"

#include <gio/gio.h>

namespace quorvan::platform {

std::expected<void, std::string> open_with_default_handler(std::string_view url) {
    std::string text(url);
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(text.c_str(), nullptr, &error)) {
        // Copied before g_clear_error, which frees the message along with the error.
        std::string message = error ? error->message : "no handler for " + text;
        g_clear_error(&error);
        return std::unexpected(message);
    }
    return {};
}

} // namespace quorvan::platform
