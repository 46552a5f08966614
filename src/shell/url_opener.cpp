/*
 * Opens addresses through one process-wide function that can be swapped at run time.
 */
#include "shell/url_opener.hpp"

#include "platform/default_handler.hpp"

#include <mutex>

namespace quorvan::shell {
namespace {

std::mutex opener_mutex;
UrlOpener replacement;

} // namespace

std::expected<void, std::string> open_url(std::string_view url) {
    UrlOpener opener;
    {
        std::lock_guard lock(opener_mutex);
        // Copied so that the call runs without the lock; an opener that calls replace_url_opener()
        // would otherwise deadlock.
        opener = replacement;
    }
    return opener ? opener(url) : platform::open_with_default_handler(url);
}

void replace_url_opener(UrlOpener opener) {
    std::lock_guard lock(opener_mutex);
    replacement = std::move(opener);
}

} // namespace quorvan::shell
