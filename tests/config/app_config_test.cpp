/*
 * Checks the configuration that make_app_config builds from three inputs: the embedded assets, the
 * default icon's pixels and a BuildSettings. The fixture tests read the result for the compiled-in
 * settings, while the ConfigFromSettings tests pass their own and show that the outcome, a
 * configuration or an error text, follows what was passed. Two more tests call helpers directly:
 * the text form of the installer mode and the check of the dev server address. The expected
 * defaults are written out as literals, so a deliberate change to one has to be made here too.
 */
#include "config/app_config.hpp"
#include "config/build_settings.hpp"
#include "config/dev_server_address.hpp"
#include "content/builtin_assets.hpp"
#include "content/window_icon.hpp"
#include "support/brotli_table.hpp"

#include <gtest/gtest.h>
#include <stdexcept>

namespace quorvan {
namespace {

// Unwraps the result so that tests work with a plain AppConfig. A refusal becomes an exception
// carrying the error text, which gtest reports as a failure of the running test, even when it is
// thrown while a fixture is being constructed.
AppConfig load_config(const BuildSettings& settings = compiled_build_settings()) {
    auto made = make_app_config(embedded_builtin_assets(), default_window_icon_rgba, settings);
    if (!made)
        throw std::runtime_error(made.error());
    // The dereferenced result is not a plain local name, so without std::move the return would
    // copy the configuration.
    return std::move(*made);
}

class Config : public ::testing::Test {
  protected:
    // gtest constructs a new fixture object for each TEST_F, so the configuration is built afresh
    // per test and, being const, cannot carry changes from one test to the next.
    const AppConfig config = load_config();
};

TEST_F(Config, Identity) {
    EXPECT_EQ(config.product_name, "Quorvan");
    EXPECT_EQ(config.version, "1.1.3");
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(config.parsed_version, (Version{1, 1, 3, {}, {}}));
    EXPECT_EQ(config.identifier, "com.quorvan.app");
    // A hex escape swallows every hex digit that follows it, so it matters that a space comes
    // right after \x94.
    EXPECT_EQ(config.description, "Quorvan \xE2\x80\x94 Il Social Network Intelligente (desktop)");
    // The size counts bytes. The dash takes three bytes in UTF-8, so 50 characters make 52 bytes.
    EXPECT_EQ(config.description.size(), 52u);
    EXPECT_EQ(config.package_name, "quorvan");
    // Compared by address: the configuration has to point at the embedded table itself and not at
    // a copy of it.
    EXPECT_EQ(config.content, &embedded_builtin_assets());
    EXPECT_EQ(config.content_folder, "./frontend-shell");
    EXPECT_EQ(config.dev_server, "http://localhost:3000/");
}

TEST_F(Config, MainWindow) {
    ASSERT_EQ(config.windows.size(), 1u);
    const WindowSettings& w = config.main_window();
    EXPECT_EQ(w.label, "main");
    EXPECT_EQ(w.url, "index.html");
    EXPECT_EQ(w.title, "Quorvan");
    EXPECT_EQ(std::pair(w.width, w.height), std::pair(1280.0, 832.0));
    EXPECT_EQ(std::pair(w.min_width, w.min_height), std::pair(980.0, 640.0));
    // One set field is enough to make the joined condition true and fail the check, but the
    // message will not say which one it was. The same holds for the other grouped checks below.
    EXPECT_FALSE(w.max_width || w.max_height || w.x || w.y);
    EXPECT_TRUE(w.center && w.create_at_start);
    EXPECT_EQ(w.theme, WindowTheme::dark);
    const Rgba bg = w.background_color;
    EXPECT_EQ((std::array{bg.red, bg.green, bg.blue, bg.alpha}),
              (std::array<std::uint8_t, 4>{0x0E, 0x11, 0x17, 0xFF}));
    EXPECT_TRUE(w.resizable && w.maximizable && w.minimizable && w.closable && w.decorations);
    EXPECT_TRUE(w.visible && w.focus && w.focusable && w.shadow && w.drag_drop_enabled);
    EXPECT_TRUE(w.general_autofill_enabled);
    EXPECT_FALSE(w.fullscreen || w.maximized || w.transparent || w.always_on_top ||
                 w.always_on_bottom || w.skip_taskbar || w.content_protected);
    EXPECT_FALSE(w.zoom_hotkeys_enabled || w.browser_extensions_enabled || w.incognito ||
                 w.javascript_disabled || w.secure_local_scheme);
    EXPECT_FALSE(w.devtools || w.user_agent || w.additional_browser_args || w.proxy_url ||
                 w.data_directory);
}

TEST_F(Config, SecurityAddsNothingToPages) {
    const SecuritySettings& s = config.security;
    EXPECT_FALSE(s.content_security_policy || s.dev_content_security_policy);
    EXPECT_FALSE(s.freeze_prototype || s.global_script_object || s.isolation ||
                 s.local_file_protocol);
    EXPECT_TRUE(s.local_file_scope.empty());
    EXPECT_TRUE(s.extra_response_headers.empty());
    // 98 operations for the local origin, link opening for the web app.
    EXPECT_EQ(config.permitted_operations.size(), 99u);
}

TEST_F(Config, Updater) {
    const UpdaterSettings& u = config.updater;
    // Stops the test on a wrong count, because endpoints[0] is read next and indexing an empty
    // vector is undefined.
    ASSERT_EQ(u.endpoints.size(), 1u);
    EXPECT_TRUE(u.endpoints[0].starts_with("https://"));
    EXPECT_EQ(u.install_mode, WindowsInstallMode::passive);
    EXPECT_EQ(to_text(u.install_mode), "passive");
    EXPECT_TRUE(u.installer_args.empty());
    EXPECT_FALSE(u.insecure_transport_allowed);
    // The default build takes the answer's version as the service gives it.
    EXPECT_FALSE(u.require_statement);
}

// The version, update address and key come from the settings the caller
// passes, not from whatever settings the executable was linked with.
TEST(ConfigFromSettings, UsesTheGivenSettings) {
    // The version and the statement flag differ from the defaults checked by the Config tests, so
    // a value picked up from the linked settings would show.
    const BuildSettings settings{.version = "1.2.0-rc.1+7",
                                 .web_app_url = "https://app.other.example/",
                                 .update_base_url = "https://127.0.0.1:4431/base",
                                 .updater_public_key = "S0VZ,S0VZ",
                                 .updater_require_statement = true};
    const AppConfig config = load_config(settings);
    EXPECT_EQ(config.version, "1.2.0-rc.1+7");
    EXPECT_EQ(config.parsed_version, parse_version("1.2.0-rc.1+7").value());
    // The base keeps its own path, "/base", and gains the update path after a single slash. The
    // double-brace placeholders must come through unfilled: no target, architecture or version is
    // put in when the configuration is made.
    EXPECT_EQ(config.updater.endpoints,
              std::vector<std::string>{"https://127.0.0.1:4431/base/api/updates/desktop/"
                                       "{{target}}/{{arch}}/{{current_version}}"});
    EXPECT_EQ(config.updater.public_key, "S0VZ,S0VZ");
    EXPECT_TRUE(config.updater.require_statement);
}

TEST(ConfigFromSettings, RefusesAVersionThatIsNotSemantic) {
    // The version has two numbers where three are needed, and it must be refused rather than
    // completed to 1.2.0.
    const BuildSettings settings{.version = "1.2",
                                 .web_app_url = "https://app.other.example/",
                                 .update_base_url = "https://updates.example",
                                 .updater_public_key = "S0VZ"};
    auto made = make_app_config(embedded_builtin_assets(), default_window_icon_rgba, settings);
    // error() may be read only when there is no value, so the test must end here if the
    // configuration was made after all.
    ASSERT_FALSE(made);
    EXPECT_NE(made.error().find("invalid version \"1.2\""), std::string::npos) << made.error();
}

// Matching is exact: another case, a leading space or the enumerator's spelling basic_ui gives no
// mode, and so does an empty text.
TEST(WindowsInstallModeText, IsMatchedWithCase) {
    const struct {
        std::string_view text;
        std::optional<WindowsInstallMode> mode;
    } cases[] = {
        {"passive", WindowsInstallMode::passive},
        {"quiet", WindowsInstallMode::quiet},
        {"basicUi", WindowsInstallMode::basic_ui},
        {"Passive", std::nullopt},
        {"PASSIVE", std::nullopt},
        {"basicui", std::nullopt},
        {"basic_ui", std::nullopt},
        {"Quiet", std::nullopt},
        {" passive", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(parse_windows_install_mode(c.text), c.mode) << c.text;
        // Accepted texts are also checked in the other direction, so basicUi has to come back as
        // basicUi and not in another spelling.
        if (c.mode) {
            EXPECT_EQ(to_text(*c.mode), c.text);
        }
    }
}

TEST_F(Config, DefaultWindowIconIsTheDecoded32PixelImage) {
    const auto icon = config.default_window_icon;
    // 32 x 32 pixels of four bytes make 4096 bytes. The indexing below reaches the last of them,
    // so a wrong size must end the test here.
    ASSERT_EQ(icon.size(), 4096u);
    // The same bytes the drawing script wrote, rows from the top.
    const std::vector<std::uint8_t> drawn = testing::read_source_file("icons/32x32.rgba");
    EXPECT_TRUE(std::ranges::equal(icon, drawn));
    // Pixel numbers are row * 32 + column: 0 is top left, 31 top right, 31 * 32 = 992 bottom left
    // and 1023 bottom right. Pixel n starts at byte 4n, in the order red, green, blue, alpha. The
    // corners must show the same colour as the main window's background.
    for (std::size_t corner : {0u, 31u, 31u * 32u, 32u * 32u - 1u}) {
        SCOPED_TRACE(corner);
        EXPECT_EQ(icon[corner * 4 + 0], 0x0E);
        EXPECT_EQ(icon[corner * 4 + 1], 0x11);
        EXPECT_EQ(icon[corner * 4 + 2], 0x17);
        EXPECT_EQ(icon[corner * 4 + 3], 0xFF);
    }
    // opaque starts true and a single pixel with another alpha than FF clears it; the three
    // colours start false and a single matching pixel sets them.
    bool white = false, blue = false, green = false, opaque = true;
    for (std::size_t i = 0; i < icon.size(); i += 4) {
        const int r = icon[i], g = icon[i + 1], b = icon[i + 2];
        opaque = opaque && icon[i + 3] == 0xFF;
        white = white || (r > 230 && g > 230 && b > 230);
        // Blue must exceed 150 and lead red by more than 60 and green by more than 30. The
        // background, 14, 17, 23 in decimal, meets none of the three colour rules, so a blank icon
        // cannot pass.
        blue = blue || (b > 150 && b > r + 60 && b > g + 30);
        green = green || (g > 120 && g > r + 60 && g > b + 60);
    }
    EXPECT_TRUE(opaque);
    EXPECT_TRUE(white && blue && green) << "the stroke and both arcs show at 32 px";
}

TEST(DevServerAddress, IsCheckedWhenTheConfigurationIsMade) {
    // Accepted are http and https with a host name, an IPv4 address or a bracketed IPv6 address,
    // an optional port and a path that starts with a slash. Refused samples include a missing
    // final slash, a missing host, an empty port, ports 0 and 65536 just outside the range 1 to
    // 65535, a space and an unclosed bracket.
    const struct {
        std::string_view address;
        bool valid;
    } cases[] = {
        {"http://localhost:3000/", true},  {"https://127.0.0.1:8443/app/", true},
        {"http://[::1]:3000/", true},      {"http://localhost/", true},
        {"http://localhost:3000", false},  {"ftp://localhost:3000/", false},
        {"localhost:3000/", false},        {"http://:3000/", false},
        {"http://localhost:0/", false},    {"http://localhost:65536/", false},
        {"http://localhost:30x0/", false}, {"http://localhost:/", false},
        {"http://local host/", false},     {"http://[::1/", false},
        {"http://localhost/a b", false},
    };
    for (const auto& c : cases) {
        const auto checked = check_dev_server_address(c.address);
        EXPECT_EQ(checked.has_value(), c.valid) << c.address;
        if (!c.valid) {
            EXPECT_NE(checked.error().find(c.address), std::string::npos);
        }
    }
}

} // namespace
} // namespace quorvan
