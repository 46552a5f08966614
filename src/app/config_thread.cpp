#include "app/config_thread.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <pthread.h>
#include <utility>

namespace quorvan {
namespace {

constexpr std::size_t config_thread_stack = 8 * 1024 * 1024;

struct ConfigJob {
    const ConfigBuilder* build;
    std::optional<std::expected<AppConfig, std::string>> result;
    // Filled without allocating, as the exception may be an allocation failure.
    char exception_text[256] = {};
};

void keep_exception_text(ConfigJob& job, const char* text) {
    std::snprintf(job.exception_text, sizeof job.exception_text, "%s", text);
}

// An exception must not leave the thread's start routine: it would abort the
// process instead of ending it with the notice.
void* build_config(void* arg) {
    auto* job = static_cast<ConfigJob*>(arg);
    try {
        job->result.emplace((*job->build)());
    } catch (const std::exception& error) {
        job->result.reset();
        keep_exception_text(*job, error.what());
    } catch (...) {
        job->result.reset();
        keep_exception_text(*job, "an exception that is not a std::exception");
    }
    return nullptr;
}

[[noreturn]] void config_failed(const char* description) {
    std::fprintf(stderr, "creating the compiled-in configuration failed: %s\n", description);
    std::fflush(stderr);
    std::exit(101);
}

} // namespace

// std::thread cannot choose its stack size, hence pthread.
AppConfig make_config_on_own_thread(const ConfigBuilder& build) {
    ConfigJob job{&build, std::nullopt, {}};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    int rc = pthread_attr_setstacksize(&attr, config_thread_stack);
    pthread_t thread{};
    if (rc == 0)
        rc = pthread_create(&thread, &attr, build_config, &job);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(rc));
        std::fflush(stderr);
        std::exit(101);
    }
    pthread_join(thread, nullptr);

    if (!job.result)
        config_failed(job.exception_text[0] ? job.exception_text : "no result");
    if (!*job.result)
        config_failed(job.result->error().c_str());
    return std::move(**job.result);
}

} // namespace quorvan
