#pragma once

#include "config/app_config.hpp"
#include "shell/linux/shell_app.hpp"

#include <chrono>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <libsoup/soup.h>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace quorvan::shell::testing {

// One real main window with its web view on the splash page, in this process.
// The URL opener records instead of launching anything.
class ShellFixture : public ::testing::Test {
  protected:
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;

    // Changes the configuration before the window is made (and remade).
    virtual void configure(AppConfig&) {}

    // Closes the window and opens the application again on the same profile,
    // as a restart of the program would.
    void restart_app();

    // Runs the main loop until the condition holds; false on timeout.
    bool pump_until(const std::function<bool()>& done,
                    std::chrono::milliseconds timeout = std::chrono::seconds(20));

    // Runs `body` as an async function in the page and waits for it. Returns
    // the JSON text of its value, or "throws: <message>".
    std::string page(const std::string& body);

    // Loads the address and waits until the load has finished.
    void load(const std::string& uri);

    std::vector<std::string> opened_urls();

    // The data and cache folders this process's XDG variables point at.
    static std::filesystem::path data_home();
    static std::filesystem::path cache_home();

    std::shared_ptr<gtk_backend::ShellApp> app_;

  private:
    // Opens the application on this process's profile and waits until the
    // splash page has loaded.
    void open_app();

    std::mutex opened_mutex_;
    std::vector<std::string> opened_;
};

// A loopback https server with the test CA's certificate, served from the
// main loop. Each path answers the HTML registered for it.
class HttpsPages {
  public:
    // Listens on a free port, or on `port` if given.
    explicit HttpsPages(unsigned port = 0);
    ~HttpsPages();
    void add(const std::string& path, const std::string& html);
    // Any answer: its content type, body and further headers (with a
    // "Location" header, a 302 redirect).
    void add_file(const std::string& path, const std::string& content_type, const std::string& body,
                  std::vector<std::pair<std::string, std::string>> headers = {});
    std::string url(const std::string& path) const;
    // How many requests reached this path.
    int requests(const std::string& path) const;
    // Requests for this path are never answered: a navigation there stays
    // under way until the server goes.
    void stall(const std::string& path);
    // The same address on 127.0.0.1 instead of localhost: another origin.
    std::string other_origin_url(const std::string& path) const;

  private:
    struct Answer {
        std::string path, content_type, body;
        std::vector<std::pair<std::string, std::string>> headers;
    };
    SoupServer* server_ = nullptr;
    std::string base_;
    std::vector<Answer> pages_;
    std::vector<std::string> seen_;
    std::vector<std::string> stalled_;
};

} // namespace quorvan::shell::testing
