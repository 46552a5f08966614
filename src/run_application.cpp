/*
 * Assembles the application and runs it, ending the process with status 101 when the configuration
 * cannot be made or the run fails. Services and the setup hook are registered on the builder
 * first; the configuration is then made on a thread of its own and moved into the builder's run.
 * The setup hook passes the update task to the shared task runner.
 */
#include "run_application.hpp"

#include "app_config.hpp"
#include "shell/app_builder.hpp"
#include "shell/link_opener_service.hpp"
#include "task_runner.hpp"
#include "updater/startup_update_task.hpp"
#include "updater/update_checker.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <pthread.h>
#include <string>
#include <utility>

namespace quorvan {
namespace {

// 8,388,608 bytes. The failure message in make_config_on_own_thread names this size in words, so
// the two change together.
constexpr std::size_t config_thread_stack = 8 * 1024 * 1024;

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

void on_setup(shell::AppHandlePtr app) {
    // The lambda copies the shared pointer, so the handle stays alive for as long as the task
    // holds it.
    TaskRunner::shared().spawn([app] { updater::startup_update_task(app); });
}

struct ConfigJob {
    const BuiltinAssets* assets;
    const BuildSettings* settings;
    std::optional<std::expected<AppConfig, std::string>> result;
};

void* build_config(void* arg) {
    auto* job = static_cast<ConfigJob*>(arg);
    job->result.emplace(make_app_config(*job->assets, *job->settings));
    return nullptr;
}

// std::thread cannot choose its stack size, hence pthread.
AppConfig make_config_on_own_thread(const BuildSettings& settings, const BuiltinAssets& assets) {
    // The job can live on this stack because pthread_join below waits until build_config has
    // finished writing its result.
    ConfigJob job{&assets, &settings, std::nullopt};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    int rc = pthread_attr_setstacksize(&attr, config_thread_stack);
    pthread_t thread{};
    if (rc == 0)
        rc = pthread_create(&thread, &attr, build_config, &job);
    pthread_attr_destroy(&attr);
    // The pthread calls return their error code instead of setting errno, hence strerror(rc).
    if (rc != 0)
        fatal_stop("unable to create thread with 8MiB stack", std::strerror(rc));
    pthread_join(thread, nullptr);

    // Two layers to check: the optional is empty if nothing was stored, and the expected inside it
    // carries make_app_config's error text.
    if (!job.result || !*job.result) {
        std::fprintf(stderr, "creating the compiled-in configuration failed: %s\n",
                     job.result ? job.result->error().c_str() : "no result");
        std::exit(101);
    }
    return std::move(**job.result);
}

} // namespace

void run_application(const BuildSettings& settings, const BuiltinAssets& assets) {
    auto builder = shell::make_app_builder();
    builder->add_service(std::make_unique<shell::LinkOpenerService>(true));
    builder->add_service(std::make_unique<UpdaterService>());
    builder->set_setup_hook(on_setup);

    AppConfig config = make_config_on_own_thread(settings, assets);

    if (auto ran = builder->run(std::move(config)); !ran)
        fatal_stop("errore durante l'avvio di Quorvan", ran.error());
}

} // namespace quorvan
