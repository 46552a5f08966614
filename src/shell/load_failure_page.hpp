#pragma once

#include <string>
#include <string_view>

namespace quorvan::shell {

// Why a page could not be loaded, in the terms the user is told.
enum class LoadFailure {
    offline,        // the computer has no network
    host_not_found, // the name did not resolve
    unreachable,    // refused, reset or no route
    timed_out,      // the server did not answer in time
    insecure,       // the secure connection failed (certificate, TLS)
    other,
};

// The page shown in place of a page that failed to load: the splash page's
// look, Italian, the reason in plain words, a "Riprova" button that reloads
// `failed_url`, and the same by itself as soon as the browser reports the
// network back. `host` is the failed address's host; `is_web_app` names the
// program instead of the site.
std::string load_failure_page(LoadFailure failure, std::string_view failed_url,
                              std::string_view host, bool is_web_app);

} // namespace quorvan::shell
