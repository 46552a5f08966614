/*
 * Lets updater tests run against an application handle without a real application. Tests write
 * through the mutable configuration and the updater reads the same object through the const one.
 */
#pragma once

#include "config/app_config.hpp"
#include "content/builtin_assets.hpp"
#include "content/window_icon.hpp"
#include "shell/app_handle.hpp"

#include <cstdlib>
#include <string>
#include <vector>

namespace quorvan::test {

// An application handle with the program's own configuration and no windows;
// it counts the clean-ups the updater asks for.
class FakeApp : public shell::AppHandle {
  public:
    // `value()` throws if the configuration cannot be made, so the test fails at construction.
    FakeApp()
        : config_(make_app_config(embedded_builtin_assets(), default_window_icon_rgba,
                                  compiled_build_settings())
                      .value()) {}

    AppConfig& mutable_config() { return config_; }
    const AppConfig& config() const override { return config_; }
    bool has_window(std::string_view) const override { return false; }
    void eval_script(std::string_view, std::string) override {}
    std::vector<std::string> launch_args() const override { return args; }
    void cleanup_before_exit() override { ++cleanups; }
    // This must not return, so an unexpected restart ends the whole test process.
    [[noreturn]] void restart() override { std::abort(); }

    std::vector<std::string> args{"/opt/quorvan/quorvan", "--flag"};
    int cleanups = 0;

  private:
    AppConfig config_;
};

} // namespace quorvan::test
