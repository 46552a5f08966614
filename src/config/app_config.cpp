/*
 * Turns fixed window, security and updater choices plus the per-build settings into an AppConfig.
 * The version, the window label and the development server address are checked in that order, and
 * the first failure is returned as text. Only when all three pass are the security and updater
 * parts, the permitted operations and the package kind gathered into the result.
 */
#include "config/app_config.hpp"

#include "config/dev_server_address.hpp"
#include "config/label_pattern.hpp"

namespace quorvan {
namespace {

constexpr std::string_view main_window_label = "main";
constexpr std::string_view dev_server_address = "http://localhost:3000/";
// Joined straight onto the base URL, so the leading slash is the only separator added; the
// double-braced fields stay in the endpoint as they are, since endpoints are templates.
constexpr std::string_view update_path =
    "/api/updates/desktop/{{target}}/{{arch}}/{{current_version}}";

WindowSettings main_window() {
    // Value-initialised, so what is not set below is empty or false: no maximum size, no fixed
    // position, no user agent or proxy.
    WindowSettings w{};
    w.label = main_window_label;
    w.create_at_start = true;
    w.url = "index.html";
    w.title = "Quorvan";
    w.width = 1280;
    w.height = 832;
    w.min_width = 980;
    w.min_height = 640;
    w.center = true;
    w.theme = WindowTheme::dark;
    // The splash page's own background, #0E1117, fully opaque.
    w.background_color = {0x0E, 0x11, 0x17, 0xFF};
    w.resizable = w.maximizable = w.minimizable = w.closable = true;
    w.decorations = true;
    w.visible = w.focus = w.focusable = true;
    w.fullscreen = w.maximized = w.transparent = false;
    w.always_on_top = w.always_on_bottom = w.skip_taskbar = w.content_protected = false;
    w.shadow = true;
    w.drag_drop_enabled = true;
    w.zoom_hotkeys_enabled = false;
    w.browser_extensions_enabled = false;
    w.incognito = false;
    w.javascript_disabled = false;
    w.general_autofill_enabled = true;
    w.secure_local_scheme = false;
    return w;
}

SecuritySettings security() {
    SecuritySettings s{};
    s.freeze_prototype = false;
    s.global_script_object = false;
    s.isolation = false;
    s.local_file_protocol = false;
    return s;
}

UpdaterSettings updater(const BuildSettings& settings) {
    UpdaterSettings u{};
    u.endpoints.push_back(std::string(settings.update_base_url) + std::string(update_path));
    u.public_key = settings.updater_public_key;
    u.install_mode = WindowsInstallMode::passive;
    u.insecure_transport_allowed = false;
    u.require_statement = settings.updater_require_statement;
    return u;
}

} // namespace

std::expected<AppConfig, std::string> make_app_config(const BuiltinAssets& content,
                                                      WindowIcon default_window_icon,
                                                      const BuildSettings& settings) {
    auto version = parse_version(settings.version);
    if (!version)
        return std::unexpected("invalid version \"" + std::string(settings.version) +
                               "\": " + version.error());
    WindowSettings window = main_window();
    if (auto checked = check_label_pattern(window.label); !checked)
        return std::unexpected(checked.error());
    if (auto checked = check_dev_server_address(dev_server_address); !checked)
        return std::unexpected(checked.error());

    // Strings are copied out of the settings, but `content` is a bare pointer and the icon a span,
    // so the asset table and the icon's pixels must outlive the configuration. `windows` must keep
    // at least one entry, because AppConfig::main_window() returns the first.
    return AppConfig{
        .product_name = "Quorvan",
        .version = std::string(settings.version),
        .parsed_version = std::move(*version),
        .identifier = std::string(app_identifier),
        .description = "Quorvan \u2014 Il Social Network Intelligente (desktop)",
        .authors = "Quorvan",
        .package_name = "quorvan",
        .windows = {std::move(window)},
        .security = security(),
        .permitted_operations = default_permitted_operations(),
        .updater = updater(settings),
        .package_kind = read_package_kind(),
        .content = &content,
        .default_window_icon = default_window_icon,
        .dev_server = std::string(dev_server_address),
        .content_folder = "./frontend-shell",
        .web_app_url = std::string(settings.web_app_url),
    };
}

} // namespace quorvan
