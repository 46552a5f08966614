/*
 * Runs queued closures on two to four detached threads. spawn appends under the mutex and wakes
 * one worker; workers take from the front, so tasks leave the queue in order but may overlap. The
 * workers loop until the process ends, which is why their state must outlive everything.
 */
#include "platform/task_runner.hpp"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace quorvan {

struct TaskRunner::State {
    std::mutex mutex;
    std::condition_variable ready;
    std::deque<std::function<void()>> queue;
};

TaskRunner& TaskRunner::shared() {
    static TaskRunner* runner = new TaskRunner(); // outlives static destruction
    return *runner;
}

TaskRunner::TaskRunner() : state_(new State) {
    // A long-running task (the update download) occupies one worker, so keep
    // at least two for the local origin's requests.
    unsigned workers = std::clamp(std::thread::hardware_concurrency(), 2u, 4u);
    // An unknown core count is reported as 0 and gives 2 workers; 16 gives 4.
    for (unsigned i = 0; i < workers; ++i) {
        std::thread([s = state_] {
            while (true) {
                std::function<void()> task;
                {
                    std::unique_lock lock(s->mutex);
                    s->ready.wait(lock, [s] { return !s->queue.empty(); });
                    task = std::move(s->queue.front());
                    s->queue.pop_front();
                }
                // Run without the lock, so a task may itself call spawn; it must not throw, as
                // that would terminate the process.
                task();
            }
        }).detach();
    }
}

void TaskRunner::spawn(std::function<void()> task) {
    {
        std::lock_guard lock(state_->mutex);
        state_->queue.push_back(std::move(task));
    }
    state_->ready.notify_one();
}

} // namespace quorvan
