/*
 * Builds the WebKit context that the main window's view runs in. The storage folders come first,
 * since the data manager is handed over when the context is created; the languages and the local
 * scheme are then set on the finished context, which the caller owns.
 */
#include "shell/linux/web_context.hpp"

#include "platform/platform.hpp"
#include "shell/linux/local_scheme.hpp"

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace quorvan::shell::gtk_backend {
namespace {

// The caller owns the returned manager. Null means there is no data folder, and then no cookie
// file is set either.
WebKitWebsiteDataManager* persistent_data_manager(const std::string& identifier) {
    auto data = platform::local_app_data_folder();
    if (!data)
        return nullptr; // WebKit's own default folder then applies
    std::string data_dir = (*data / identifier).string();
    auto cache = platform::cache_folder();
    // Without a cache folder the cache shares the data folder.
    std::string cache_dir = ((cache ? *cache : *data) / identifier).string();

    auto* manager = WEBKIT_WEBSITE_DATA_MANAGER(
        g_object_new(WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-data-directory", data_dir.c_str(),
                     "base-cache-directory", cache_dir.c_str(), nullptr));
    // Without a cookie file WebKit keeps cookies in memory only, and the web
    // app's sign-in would not survive a restart.
    std::string cookies = (std::filesystem::path(data_dir) / "cookies.sqlite").string();
    webkit_cookie_manager_set_persistent_storage(
        webkit_website_data_manager_get_cookie_manager(manager), cookies.c_str(),
        WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);
    return manager;
}

} // namespace

std::vector<std::string> preferred_languages(const char* const* locale_names) {
    std::vector<std::string> languages;
    for (; locale_names && *locale_names; ++locale_names) {
        std::string name = *locale_names;
        // GLib lists variants of each locale: "it_IT.UTF-8", "it_IT", "it.UTF-8", "it", "C" comes
        // out as "it-IT", "it". Names with a codeset or modifier can be skipped because their
        // plain forms are in the list too.
        if (name == "C" || name == "POSIX" || name.find_first_of(".@") != std::string::npos)
            continue;
        std::replace(name.begin(), name.end(), '_', '-');
        if (std::find(languages.begin(), languages.end(), name) == languages.end())
            languages.push_back(name);
    }
    return languages;
}

WebKitWebContext* create_web_context(const AppConfig& config) {
    WebKitWebsiteDataManager* manager = persistent_data_manager(config.identifier);
    WebKitWebContext* context = manager ? webkit_web_context_new_with_website_data_manager(manager)
                                        : webkit_web_context_new();
    // The context holds its own reference to the manager.
    if (manager)
        g_object_unref(manager);

    auto languages = preferred_languages(g_get_language_names());
    if (!languages.empty()) {
        std::vector<const char*> list;
        for (const auto& l : languages)
            list.push_back(l.c_str());
        // WebKit expects a null-terminated array; the pointers borrow from languages, which
        // outlives the call.
        list.push_back(nullptr);
        webkit_web_context_set_preferred_languages(context, list.data());
    }

    register_local_scheme(context, *config.content);
    return context;
}

} // namespace quorvan::shell::gtk_backend
