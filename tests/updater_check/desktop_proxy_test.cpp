// The update check follows the desktop's proxy settings. Each case runs in a
// process of its own, so GIO's proxy resolver and settings are set up fresh
// from the settings file the case writes before the first request.
#include "fake_app.hpp"
#include "support/https_server.hpp"
#include "support/test_environment.hpp"
#include "updater/update_checker.hpp"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <thread>

namespace quorvan::updater {
namespace {

// The endpoint is configured with this finished path, so no placeholders are expanded in these
// tests.
constexpr std::string_view request_path = "/api/updates/desktop/windows/x86_64/1.1.3";

// tests/support/connect_proxy.py for one test.
class LoopbackProxy {
  public:
    // Starts the proxy script as a child process and returns once it has written its port, so
    // port() can be used straight away.
    LoopbackProxy() {
        char pattern[] = "/tmp/quorvan-proxy-XXXXXX";
        dir_ = ::mkdtemp(pattern);
        std::string script = QUORVAN_SOURCE_DIR "/tests/support/connect_proxy.py";
        std::string port_file = (dir_ / "port").string();
        std::string log = (dir_ / "log").string();
        // The array borrows the characters of the strings above, which must stay alive until
        // posix_spawn returns. The null pointer marks its end.
        const char* argv[] = {
            "/usr/bin/python3", script.c_str(), "--port-file", port_file.c_str(), "--log",
            log.c_str(),        nullptr};
        posix_spawn(&pid_, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ);
        // Waits at most 200 * 25 ms = 5 seconds. If the file never appears, the read below fails
        // and port_ stays 0.
        for (int i = 0; i < 200 && !std::filesystem::exists(port_file); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        std::ifstream(port_file) >> port_;
    }
    ~LoopbackProxy() {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
        // The child has been waited for, so it can no longer write into the folder being removed.
        std::filesystem::remove_all(dir_);
    }
    int port() const { return port_; }
    // A log file that does not exist reads as an empty string.
    std::string log() const {
        std::ifstream in(dir_ / "log");
        return {std::istreambuf_iterator<char>(in), {}};
    }

  private:
    std::filesystem::path dir_;
    pid_t pid_ = 0;
    int port_ = 0;
};

class DesktopProxy : public ::testing::Test {
  protected:
    void SetUp() override {
        // Only the desktop's settings may send the check through a proxy.
        test::clear_proxy_environment();
        char pattern[] = "/tmp/quorvan-settings-XXXXXX";
        config_home_ = ::mkdtemp(pattern);
        ::setenv("XDG_CONFIG_HOME", config_home_.c_str(), 1);
        // A GNOME desktop, whose proxy settings GIO reads from a settings
        // file instead of dconf.
        ::setenv("XDG_CURRENT_DESKTOP", "GNOME", 1);
        ::setenv("GSETTINGS_BACKEND", "keyfile", 1);
    }
    void TearDown() override { std::filesystem::remove_all(config_home_); }

    // The keyfile backend looks for its file at this path below XDG_CONFIG_HOME. Call this before
    // the check runs.
    void desktop_settings(const std::string& keyfile) {
        auto dir = config_home_ / "glib-2.0" / "settings";
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "keyfile") << keyfile;
    }

    // ignored_hosts is inserted as GVariant text: a list such as ['localhost'], or "@as []" for an
    // empty one, which needs its type spelled out.
    std::string manual_proxy(int port, const std::string& ignored_hosts) {
        return "[system/proxy]\nmode='manual'\nignore-hosts=" + ignored_hosts +
               "\n\n[system/proxy/https]\nhost='127.0.0.1'\nport=" + std::to_string(port) + "\n";
    }

    void expect_nothing_offered() {
        app.mutable_config().updater.endpoints = {server.url(request_path)};
        auto checker = build_update_checker(app);
        ASSERT_TRUE(checker.has_value()) << checker.error().text;
        auto result = check_for_update(*checker);
        ASSERT_TRUE(result.has_value()) << result.error().text;
        EXPECT_FALSE(result->has_value());
        // One request must arrive whether or not the proxy carried it; only the proxy's log tells
        // the two routes apart.
        EXPECT_EQ(server.requests().size(), 1u);
    }

    std::string server_authority() {
        std::string url = server.url("");
        return url.substr(url.find("://") + 3);
    }

    std::filesystem::path config_home_;
    LoopbackProxy proxy;
    test::ScriptedServer server{QUORVAN_TEST_CA_DIR};
    test::FakeApp app;
};

TEST_F(DesktopProxy, AManualProxyInTheDesktopSettingsCarriesTheCheck) {
    server.set_routes(R"({")" + std::string(request_path) + R"(": {"status": 204}})");
    desktop_settings(manual_proxy(proxy.port(), "@as []"));
    expect_nothing_offered();
    // An exact match also rules out a second connection through the proxy.
    EXPECT_EQ(proxy.log(), "CONNECT " + server_authority() + "\n");
}

TEST_F(DesktopProxy, HostsTheDesktopExemptsAreAskedDirectly) {
    server.set_routes(R"({")" + std::string(request_path) + R"(": {"status": 204}})");
    desktop_settings(manual_proxy(proxy.port(), "['127.0.0.0/8', 'localhost']"));
    expect_nothing_offered();
    EXPECT_EQ(proxy.log(), "");
}

} // namespace
} // namespace quorvan::updater
