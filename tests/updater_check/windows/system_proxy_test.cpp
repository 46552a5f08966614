// The update check follows the proxy the user set for Windows: the current
// user's connection settings in the registry, which the test writes (and puts
// back as they were) around the check. The proxy is a loopback tunnel that
// logs what it is asked.
#include "../fake_app.hpp"
#include "support/https_server.hpp"
#include "updater/update_checker.hpp"

#include <cstdint>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>
#include <windows.h>

namespace quorvan::updater {
namespace {

using nlohmann::json;

constexpr const wchar_t* connections_key =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections";
constexpr const wchar_t* settings_value = L"DefaultConnectionSettings";

// The flags of the settings' header.
constexpr std::uint32_t direct = 0x1;
constexpr std::uint32_t named_proxy = 0x2;

// The binary form Windows keeps the settings in (and the only one Wine's
// WinHTTP reads): a header, then the proxy, its bypass list and the PAC
// script's address, each as a length and its characters.
std::vector<std::uint8_t> connection_settings(std::uint32_t flags, const std::string& proxy) {
    std::vector<std::uint8_t> blob;
    const auto add_number = [&blob](std::uint32_t n) {
        for (int shift = 0; shift < 32; shift += 8)
            blob.push_back(static_cast<std::uint8_t>(n >> shift));
    };
    const auto add_text = [&](const std::string& text) {
        add_number(static_cast<std::uint32_t>(text.size()));
        blob.insert(blob.end(), text.begin(), text.end());
    };
    add_number(0x46); // the format's version
    add_number(1);    // how often the settings were changed
    add_number(flags);
    add_text(proxy);
    add_text("");
    add_text("");
    blob.resize(blob.size() + 32); // what later versions keep after the strings
    return blob;
}

// The user's settings for one test, then the ones found before.
class SystemProxySettings {
  public:
    SystemProxySettings() {
        if (RegCreateKeyExW(HKEY_CURRENT_USER, connections_key, 0, nullptr, 0,
                            KEY_QUERY_VALUE | KEY_SET_VALUE, nullptr, &key_, nullptr) != 0)
            throw std::runtime_error("cannot open the connection settings");
        DWORD size = 0;
        if (RegQueryValueExW(key_, settings_value, nullptr, nullptr, nullptr, &size) == 0) {
            saved_.emplace(size);
            RegQueryValueExW(key_, settings_value, nullptr, nullptr, saved_->data(), &size);
        }
    }
    ~SystemProxySettings() {
        if (saved_)
            RegSetValueExW(key_, settings_value, 0, REG_BINARY, saved_->data(),
                           static_cast<DWORD>(saved_->size()));
        else
            RegDeleteValueW(key_, settings_value);
        RegCloseKey(key_);
    }
    SystemProxySettings(const SystemProxySettings&) = delete;
    SystemProxySettings& operator=(const SystemProxySettings&) = delete;

    void set(std::uint32_t flags, const std::string& proxy = {}) {
        const auto blob = connection_settings(flags, proxy);
        ASSERT_EQ(RegSetValueExW(key_, settings_value, 0, REG_BINARY, blob.data(),
                                 static_cast<DWORD>(blob.size())),
                  0);
    }

  private:
    HKEY key_ = nullptr;
    std::optional<std::vector<std::uint8_t>> saved_;
};

TEST(SystemProxy, TheCheckGoesThroughTheUsersProxy) {
    test::ScriptedServer server{QUORVAN_TEST_CA_DIR};
    server.set_routes(json{
        {"/a",
         {{"body",
           json{{"version", "1.2.0"},
                {"pub_date", "2025-06-01T12:30:00+02:00"},
                {"url", "https://cdn.example/Quorvan_1.2.0_x64-setup.exe"},
                {"signature", "c2lnbmF0dXJl"}}
               .dump()}}}}.dump());
    test::ServerOptions plain;
    plain.plain = true;
    test::ScriptedServer proxy{QUORVAN_TEST_CA_DIR, plain};
    test::FakeApp app;
    app.mutable_config().updater.endpoints = {server.url("/a")};
    const auto checker = build_update_checker(app);
    ASSERT_TRUE(checker) << checker.error().text;

    SystemProxySettings settings;
    // Direct, without automatic detection (which would look for a "wpad"
    // host): the proxy is not asked.
    settings.set(direct);
    auto result = check_for_update(*checker);
    ASSERT_TRUE(result && *result) << (result ? "nothing offered" : result.error().text);
    EXPECT_TRUE(proxy.requests().empty());

    // Wine's WinHTTP reaches a proxy named "localhost" but fails the
    // tunnelled handshake; by address it works.
    settings.set(direct | named_proxy, "127.0.0.1:" + std::to_string(proxy.port()));
    result = check_for_update(*checker);
    ASSERT_TRUE(result && *result) << (result ? "nothing offered" : result.error().text);
    EXPECT_EQ((*result)->version, "1.2.0");
    const auto tunnels = proxy.requests();
    ASSERT_EQ(tunnels.size(), 1u);
    EXPECT_EQ(tunnels[0].method, "CONNECT");
    EXPECT_EQ(tunnels[0].target, "localhost:" + std::to_string(server.port()));
    EXPECT_EQ(server.requests().size(), 2u);
}

} // namespace
} // namespace quorvan::updater
