#pragma once

#include "platform/task_runner.hpp"

#include <chrono>
#include <functional>
#include <memory>
#include <stop_token>

namespace quorvan {

// A background job on the task runner with an owner that can stop it: the
// job receives a stop token, and the owner can ask it to stop and wait for it
// to return. The job's bookkeeping outlives the owner, so an owner that gives
// up waiting leaves nothing dangling behind.
class OwnedTask {
  public:
    OwnedTask();
    // Asks a running job to stop; does not wait.
    ~OwnedTask();

    OwnedTask(const OwnedTask&) = delete;
    OwnedTask& operator=(const OwnedTask&) = delete;

    // Queues the job on the runner. At most one job per owner.
    void start(TaskRunner& runner, std::function<void(std::stop_token)> job);

    // Asks the job to stop and waits at most `limit` for it to return. True if
    // it has returned (or was never started), false if it is still running.
    bool stop_and_wait(std::chrono::milliseconds limit);

  private:
    struct State;
    std::shared_ptr<State> state_;
};

} // namespace quorvan
