#pragma once

#include "config/build_settings.hpp"
#include "config/capabilities.hpp"
#include "config/package_kind.hpp"
#include "config/semver.hpp"
#include "config/windows_install_mode.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvan {

struct Rgba {
    std::uint8_t red, green, blue, alpha;
};

enum class WindowTheme { light, dark };

struct WindowSettings {
    std::string label;
    bool create_at_start;
    std::string url; // relative to the local origin's root
    std::string title;
    double width, height;
    double min_width, min_height;
    std::optional<double> max_width, max_height;
    std::optional<double> x, y;
    bool center;
    WindowTheme theme;
    Rgba background_color;
    bool resizable, maximizable, minimizable, closable;
    bool decorations;
    bool visible, focus, focusable;
    bool fullscreen, maximized, transparent;
    bool always_on_top, always_on_bottom, skip_taskbar, content_protected;
    bool shadow;
    bool drag_drop_enabled;
    bool zoom_hotkeys_enabled;
    bool browser_extensions_enabled;
    bool incognito;
    bool javascript_disabled;
    bool general_autofill_enabled;
    bool secure_local_scheme;
    std::optional<bool> devtools;
    std::optional<std::string> user_agent, additional_browser_args, proxy_url, data_directory;
};

struct SecuritySettings {
    std::optional<std::string> content_security_policy;
    std::optional<std::string> dev_content_security_policy;
    bool freeze_prototype;
    bool global_script_object;
    bool isolation;
    bool local_file_protocol;
    std::vector<std::string> local_file_scope;
    std::vector<std::pair<std::string, std::string>> extra_response_headers;
};

struct UpdaterSettings {
    std::vector<std::string> endpoints; // URL templates
    std::string public_key;             // base64 of minisign public-key files, comma-separated
    WindowsInstallMode install_mode;
    std::vector<std::string> installer_args;
    bool insecure_transport_allowed;
    bool require_statement; // see BuildSettings::updater_require_statement
};

// The program's identifier: the configuration's, and the one a release
// statement names.
inline constexpr std::string_view app_identifier = "com.quorvan.app";

// Size of the decoded 32 x 32 window icon: RGBA rows from the top.
inline constexpr std::size_t window_icon_size = 32;
inline constexpr std::size_t window_icon_bytes = window_icon_size * window_icon_size * 4;
using WindowIcon = std::span<const std::uint8_t, window_icon_bytes>;

// The embedded content's table; the configuration only points at it.
struct BuiltinAssets;

struct AppConfig {
    std::string product_name;
    std::string version; // the running version as text
    Version parsed_version;
    std::string identifier;
    std::string description;
    std::string authors;
    std::string package_name;
    std::vector<WindowSettings> windows;
    SecuritySettings security;
    std::vector<PermittedOperation> permitted_operations;
    UpdaterSettings updater;
    PackageKind package_kind;
    const BuiltinAssets* content;
    WindowIcon default_window_icon;
    std::string dev_server;
    std::string content_folder;
    // The deployed web app the splash page hands over to; its origin may ask
    // the shell to open links.
    std::string web_app_url;

    const WindowSettings& main_window() const { return windows.front(); }
};

// Builds the configuration from constants, the embedded content and window
// icon, and the given build settings. An invalid compiled-in value (window
// label pattern, development server address, version) is a build fault; the
// error says which, and the caller ends the process.
std::expected<AppConfig, std::string> make_app_config(const BuiltinAssets& content,
                                                      WindowIcon default_window_icon,
                                                      const BuildSettings& settings);

} // namespace quorvan
