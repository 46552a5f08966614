/*
 * Classifies a page's address by passing the shared classifier this backend's own local origin.
 */
#include "shell/linux/web_origin.hpp"

#include "shell/linux/local_scheme.hpp"

namespace quorvan::shell::gtk_backend {

PageOrigin classify_page(std::string_view page_uri, std::string_view web_app_url) {
    return shell::classify_page(page_uri, web_app_url, local_origin);
}

} // namespace quorvan::shell::gtk_backend
