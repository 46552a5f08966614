/*
 * Runs a job on a task runner and tracks it in a State that owner and job share, so either can go
 * first.
 */
#include "app/owned_task.hpp"

#include <condition_variable>
#include <mutex>
#include <utility>

namespace quorvan {

struct OwnedTask::State {
    std::stop_source stop;
    std::mutex mutex;
    std::condition_variable ended;
    bool running = false;
};

OwnedTask::OwnedTask() : state_(std::make_shared<State>()) {}

OwnedTask::~OwnedTask() {
    state_->stop.request_stop();
}

void OwnedTask::start(TaskRunner& runner, std::function<void(std::stop_token)> job) {
    {
        // Set before the job is queued, so stop_and_wait also waits for a job no worker has begun.
        std::lock_guard lock(state_->mutex);
        state_->running = true;
    }
    runner.spawn([state = state_, job = std::move(job)] {
        job(state->stop.get_token());
        {
            std::lock_guard lock(state->mutex);
            state->running = false;
        }
        state->ended.notify_all();
    });
}

bool OwnedTask::stop_and_wait(std::chrono::milliseconds limit) {
    state_->stop.request_stop();
    std::unique_lock lock(state_->mutex);
    // The condition is tested before sleeping, so an owner that never started a job gets true at
    // once.
    return state_->ended.wait_for(lock, limit, [this] { return !state_->running; });
}

} // namespace quorvan
