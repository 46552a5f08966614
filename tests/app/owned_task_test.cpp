#include "app/owned_task.hpp"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <thread>

namespace quorvan {
namespace {

using namespace std::chrono_literals;

TEST(OwnedTask, StopReachesTheJobAndTheOwnerWaitsForItsEnd) {
    std::atomic<bool> started = false, returned = false;
    OwnedTask task;
    task.start(TaskRunner::shared(), [&](std::stop_token stop) {
        started = true;
        while (!stop.stop_requested())
            std::this_thread::sleep_for(1ms);
        std::this_thread::sleep_for(50ms); // some work after the stop
        returned = true;
    });
    while (!started)
        std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(task.stop_and_wait(30s));
    EXPECT_TRUE(returned) << "the owner stopped waiting before the job returned";
}

TEST(OwnedTask, AnOwnerWithoutAJobDoesNotWait) {
    OwnedTask task;
    EXPECT_TRUE(task.stop_and_wait(0ms));
}

// The owner gives up on a job that ignores the stop and goes away; the job
// ends later and must not touch anything the owner took with it.
TEST(OwnedTask, AJobThatOutlivesItsOwnerEndsSafely) {
    auto release = std::make_shared<std::atomic<bool>>(false);
    auto done = std::make_shared<std::atomic<bool>>(false);
    {
        OwnedTask task;
        task.start(TaskRunner::shared(), [release, done](std::stop_token) {
            while (!*release)
                std::this_thread::sleep_for(1ms);
            *done = true;
        });
        EXPECT_FALSE(task.stop_and_wait(20ms));
    }
    *release = true;
    for (int i = 0; i < 30000 && !*done; ++i)
        std::this_thread::sleep_for(1ms);
    EXPECT_TRUE(*done);
    // Let the worker finish its bookkeeping while the sanitizers watch.
    std::this_thread::sleep_for(50ms);
}

} // namespace
} // namespace quorvan
