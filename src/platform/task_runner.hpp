#pragma once

#include <functional>

namespace quorvan {

// The shared pool of worker threads for detached background work (the
// startup update task, answers of the local origin). Created on first use and
// kept for the life of the process.
class TaskRunner {
  public:
    static TaskRunner& shared();

    // Queues the task; it runs on some worker thread. Nobody waits for it.
    void spawn(std::function<void()> task);

    TaskRunner(const TaskRunner&) = delete;
    TaskRunner& operator=(const TaskRunner&) = delete;

  private:
    TaskRunner();
    struct State;
    State* state_; // never freed: workers may still be running at exit
};

} // namespace quorvan
