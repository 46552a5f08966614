#include "app/run_application.hpp"

#include "app/config_thread.hpp"
#include "app/owned_task.hpp"
#include "config/app_config.hpp"
#include "content/window_icon.hpp"
#include "platform/platform.hpp"
#include "platform/task_runner.hpp"
#include "shell/app_builder.hpp"
#include "shell/link_opener_service.hpp"
#include "updater/interrupted_swap.hpp"
#include "updater/probation.hpp"
#include "updater/startup_update_task.hpp"
#include "updater/update_checker.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <utility>

namespace quorvan {
namespace {

// A stopped download or check returns within a fraction of a second; this
// only bounds a task caught in a step that cannot be interrupted (verifying a
// large package), so that closing the window always ends the program.
constexpr std::chrono::milliseconds update_task_stop_limit{2000};

[[noreturn]] void fatal_stop(const char* message, const std::string& description) {
    std::fprintf(stderr, "%s: %s\n", message, description.c_str());
    std::fflush(stderr);
    std::exit(101);
}

// Refuses to build an application whose update endpoints are not https.
class UpdaterService final : public shell::Service {
  public:
    std::string_view name() const override { return "updater"; }

    std::expected<void, std::string> initialise(const AppConfig& config) override {
        if (auto endpoints = updater::validate_updater_settings(config.updater); !endpoints)
            return std::unexpected(endpoints.error().display_text());
        return {};
    }
};

// Starts the update task and returns at once; `update_task` owns it. A
// version on probation also gets a thread of its own (not a worker of the
// shared runner, which serves the splash page) that reports its health.
void on_setup(OwnedTask& update_task, std::jthread& health_report, bool on_probation,
              shell::AppHandlePtr app) {
    update_task.start(TaskRunner::shared(), [app](std::stop_token stop) {
        updater::startup_update_task(app, std::move(stop));
    });
    if (on_probation)
        health_report = std::jthread([app](std::stop_token stop) {
            updater::report_health_when_proven(app, std::move(stop));
        });
}

} // namespace

void run_application(const BuildSettings& settings, const BuiltinAssets& assets) {
    // First, so that as little as possible of a launch on probation goes
    // unwatched.
    const auto program = platform::current_executable_path();
    // Before anything of the program is loaded, its files are one version.
    if (program)
        updater::finish_interrupted_swap(*program);
    const bool on_probation = program && updater::on_probation(*program);
    if (on_probation)
        updater::ask_for_a_watcher(*program);

    OwnedTask update_task;
    // Stopped and joined when run_application returns.
    std::jthread health_report;
    auto builder = shell::make_app_builder();
    builder->add_service(std::make_unique<shell::LinkOpenerService>(true));
    builder->add_service(std::make_unique<UpdaterService>());
    builder->set_setup_hook([&update_task, &health_report, on_probation](shell::AppHandlePtr app) {
        on_setup(update_task, health_report, on_probation, std::move(app));
    });

    AppConfig config = make_config_on_own_thread([&settings, &assets] {
        return make_app_config(assets, default_window_icon_rgba, settings);
    });

    auto ran = builder->run(std::move(config));
    // The event loop has ended: a check or download in flight ends with it,
    // and nothing is installed behind the closed window.
    update_task.stop_and_wait(update_task_stop_limit);
    if (!ran)
        fatal_stop("errore durante l'avvio di Quorvan", ran.error());
}

} // namespace quorvan
