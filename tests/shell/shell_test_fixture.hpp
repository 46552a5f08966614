#pragma once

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
    std::mutex opened_mutex_;
    std::vector<std::string> opened_;
};

// A loopback https server with the test CA's certificate, served from the
// main loop. Each path answers the HTML registered for it.
class HttpsPages {
  public:
    HttpsPages();
    ~HttpsPages();
    void add(const std::string& path, const std::string& html);
    std::string url(const std::string& path) const;

  private:
    SoupServer* server_ = nullptr;
    std::string base_;
    std::vector<std::pair<std::string, std::string>> pages_;
};

} // namespace quorvan::shell::testing
