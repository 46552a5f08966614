/*
 * Checks that make_config_on_own_thread runs its builder on another thread with enough stack and
 * hands back the result, and that a builder which fails or throws ends the process. The first test
 * records the thread's properties from inside the builder while building the real configuration.
 * The second gives each failing builder to a death test, since the call is not expected to return.
 */
#include "app/config_thread.hpp"
#include "content/builtin_assets.hpp"
#include "content/window_icon.hpp"

#include <gtest/gtest.h>
#include <new>
#include <pthread.h>
#include <stdexcept>
#include <string>

namespace quorvan {
namespace {

// The caller is compiled only on Linux, so elsewhere this function would draw an unused warning.
[[maybe_unused]] AppConfig real_config() {
    return make_app_config(embedded_builtin_assets(), default_window_icon_rgba,
                           compiled_build_settings())
        .value();
}

TEST(ConfigThread, BuildsOnAThreadWithAnEightMiBStack) {
#ifndef __linux__
    GTEST_SKIP() << "a thread's own stack size is read with pthread_getattr_np, which only Linux "
                    "has";
#else
    std::size_t stack = 0;
    bool other_thread = false;
    // Taken before the call, so the builder can compare its own thread with this one.
    const pthread_t caller = pthread_self();
    AppConfig config = make_config_on_own_thread([&]() -> std::expected<AppConfig, std::string> {
        other_thread = !pthread_equal(pthread_self(), caller);
        pthread_attr_t attr;
        pthread_getattr_np(pthread_self(), &attr);
        pthread_attr_getstacksize(&attr, &stack);
        pthread_attr_destroy(&attr);
        return real_config();
    });
    EXPECT_TRUE(other_thread);
    EXPECT_GE(stack, 8u * 1024 * 1024);
    EXPECT_EQ(config.main_window().label, "main");
#endif
}

// Every abnormal end of the build is the notice and status 101, never an abort.
TEST(ConfigThreadDeathTest, FailuresEndWithTheNoticeAndStatus101) {
    // This style runs the test binary afresh for each death test, which avoids forking while other
    // threads may hold locks.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        const char* name;
        ConfigBuilder build;
        const char* notice; // regex
    };
    const Case cases[] = {
        {"error result",
         []() -> std::expected<AppConfig, std::string> { return std::unexpected("bad icon"); },
         "creating the compiled-in configuration failed: bad icon"},
        {"std::exception",
         []() -> std::expected<AppConfig, std::string> {
             throw std::runtime_error("table out of range");
         },
         "creating the compiled-in configuration failed: table out of range"},
        {"allocation failure",
         []() -> std::expected<AppConfig, std::string> { throw std::bad_alloc(); },
         "creating the compiled-in configuration failed: std::bad_alloc"},
        {"anything else", []() -> std::expected<AppConfig, std::string> { throw 7; },
         "creating the compiled-in configuration failed: an exception that is not a "
         "std::exception"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The notice is matched against the child's stderr. A child ended by a signal fails
        // ExitedWithCode even if it printed the right text.
        EXPECT_EXIT(make_config_on_own_thread(c.build), testing::ExitedWithCode(101), c.notice);
    }
}

} // namespace
} // namespace quorvan
