#pragma once

#include <functional>
#include <memory>
#include <string>

namespace quorvan::shell::gtk_backend {

// One FIFO from any thread to the GTK main loop. post() never waits; the
// queued scripts run on the main loop in the order they were posted.
class ScriptQueue {
  public:
    using Runner = std::function<void(const std::string& label, const std::string& script)>;

    // `run` is called on the main thread for each script.
    explicit ScriptQueue(Runner run);
    ~ScriptQueue();

    void post(std::string label, std::string script);

    ScriptQueue(const ScriptQueue&) = delete;
    ScriptQueue& operator=(const ScriptQueue&) = delete;

    struct State; // shared with the pending main-loop drain

  private:
    std::shared_ptr<State> state_;
};

} // namespace quorvan::shell::gtk_backend
