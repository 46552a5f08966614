#include "config/capabilities.hpp"

#include "config/label_pattern.hpp"

#include <algorithm>
#include <array>

namespace quorvan {
namespace {

// Names are "<group>.<operation>". The first block is what pages may call; the
// second holds operations the shell implements but no page is granted, so a
// call to one of them is "not allowed" rather than "not found".
constexpr std::array<std::string_view, 98> permitted_names{
    // Application
    "app.name", "app.version", "app.identifier", "app.package_kind", "app.shell_version",
    "app.supports_multiple_windows", "app.add_listener", "app.remove_listener",
    // Events
    "event.emit", "event.emit_to", "event.listen", "event.unlisten",
    // Images
    "image.from_bytes", "image.from_path", "image.from_rgba", "image.rgba", "image.size",
    // Menus
    "menu.new_menu", "menu.new_item", "menu.create_default", "menu.get", "menu.text",
    "menu.is_enabled", "menu.is_checked", "menu.items", "menu.append", "menu.prepend",
    "menu.insert", "menu.remove", "menu.remove_at", "menu.set_text", "menu.set_icon",
    "menu.set_accelerator", "menu.set_enabled", "menu.set_checked", "menu.popup",
    "menu.set_as_app_menu", "menu.set_as_window_menu", "menu.set_as_macos_windows_menu",
    "menu.set_as_macos_help_menu",
    // Link opening
    "opener.open_url", "opener.reveal_in_folder",
    // Paths
    "path.resolve_directory", "path.resolve", "path.normalize", "path.join", "path.dirname",
    "path.basename", "path.extname", "path.is_absolute",
    // Resources
    "resources.close",
    // Tray
    "tray.new", "tray.get_by_id", "tray.remove_by_id", "tray.set_icon", "tray.set_icon_as_template",
    "tray.set_menu", "tray.set_title", "tray.set_tooltip", "tray.set_visible", "tray.set_temp_dir",
    "tray.set_show_menu_on_left_click",
    // Updater
    "updater.check", "updater.download", "updater.install", "updater.download_and_install",
    // Web views
    "webview.list", "webview.position", "webview.size", "webview.toggle_devtools",
    // Windows
    "window.list", "window.title", "window.theme", "window.inner_size", "window.outer_size",
    "window.inner_position", "window.outer_position", "window.scale_factor",
    "window.current_monitor", "window.primary_monitor", "window.available_monitors",
    "window.monitor_from_point", "window.cursor_position", "window.activity_name",
    "window.scene_identifier", "window.is_always_on_top", "window.is_closable",
    "window.is_decorated", "window.is_enabled", "window.is_focused", "window.is_fullscreen",
    "window.is_maximizable", "window.is_maximized", "window.is_minimizable", "window.is_minimized",
    "window.is_resizable", "window.is_visible", "window.toggle_maximize"};

constexpr std::array<std::string_view, 14> granted_to_nobody{
    "app.exit",         "app.restart",           "app.show",
    "app.hide",         "app.set_theme",         "window.close",
    "window.minimize",  "window.maximize",       "window.set_title",
    "window.set_size",  "window.set_fullscreen", "window.start_dragging",
    "webview.set_zoom", "webview.print"};

constexpr auto all_names = [] {
    std::array<std::string_view, permitted_names.size() + granted_to_nobody.size()> all{};
    std::ranges::copy(permitted_names, all.begin());
    std::ranges::copy(granted_to_nobody, all.begin() + permitted_names.size());
    return all;
}();

const std::vector<std::string> url_scope{"mailto:*", "tel:*", "http://*", "https://*"};

bool any_label_matches(const std::vector<std::string>& patterns, std::string_view label) {
    return std::ranges::any_of(patterns,
                               [&](const std::string& p) { return label_matches(p, label); });
}

// Scope patterns only know "*". The scheme is compared without case, as a URL
// parser would have lowered it.
bool url_fits(std::string_view pattern, std::string_view url) {
    std::string lowered(url);
    for (char& c : lowered) {
        if (c == ':')
            break;
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    std::string_view text = lowered;
    std::size_t star = pattern.find('*');
    if (star == std::string_view::npos)
        return pattern == text;
    std::string_view head = pattern.substr(0, star);
    std::string_view rest = pattern.substr(star + 1);
    if (!text.starts_with(head))
        return false;
    text.remove_prefix(head.size());
    // Later stars split the remainder into pieces that must appear in order;
    // the last piece must end the text.
    while (true) {
        std::size_t next = rest.find('*');
        if (next == std::string_view::npos)
            return text.size() >= rest.size() && text.ends_with(rest);
        std::size_t at = text.find(rest.substr(0, next));
        if (at == std::string_view::npos)
            return false;
        text.remove_prefix(at + next);
        rest.remove_prefix(next + 1);
    }
}

} // namespace

std::span<const std::string_view> known_operations() {
    return all_names;
}

std::vector<PermittedOperation> default_permitted_operations() {
    std::vector<PermittedOperation> set;
    set.reserve(permitted_names.size() + 1);
    for (std::string_view name : permitted_names) {
        PermittedOperation entry{name, {"main"}, {}, PageOrigin::local, std::nullopt};
        if (name == "opener.open_url")
            entry.scope = url_scope;
        set.push_back(std::move(entry));
    }
    // The web app's links with target "_blank" (or a Ctrl or Shift click)
    // are intercepted on every page; this lets them open in the user's
    // browser instead of nowhere. Nothing else is granted to the web app.
    set.push_back({"opener.open_url", {"main"}, {}, PageOrigin::web_app, url_scope});
    return set;
}

std::expected<CallAllowed, std::string> decide_call(std::span<const PermittedOperation> permitted,
                                                    const CallRequest& call) {
    bool listed = false;
    bool matched = false;
    CallAllowed allowed;
    for (const PermittedOperation& entry : permitted) {
        if (entry.operation != call.operation)
            continue;
        listed = true;
        if (entry.origin != call.origin)
            continue;
        if (!any_label_matches(entry.webview_labels, call.webview_label) &&
            !any_label_matches(entry.window_labels, call.window_label))
            continue;
        matched = true;
        if (entry.scope)
            allowed.scope.insert(allowed.scope.end(), entry.scope->begin(), entry.scope->end());
    }
    if (matched)
        return allowed;
    std::string name(call.operation);
    if (!listed && std::ranges::find(all_names, call.operation) == all_names.end())
        return std::unexpected("Command " + name + " not found");
    return std::unexpected("Command " + name + " not allowed by ACL");
}

std::expected<void, std::string> check_url_scope(std::span<const std::string> scope,
                                                 std::string_view url) {
    for (const std::string& pattern : scope)
        if (url_fits(pattern, url))
            return {};
    return std::unexpected("Not allowed to open url " + std::string(url));
}

} // namespace quorvan
