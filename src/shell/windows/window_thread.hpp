#pragma once

#include <functional>

namespace quorvan::shell::webview2_backend {

// Hands work to the thread that owns the windows, from any thread. Jobs run
// one at a time in the order they were posted, between window messages (the
// system keeps posted messages of one window in order).
class WindowThread {
  public:
    // On the thread that will run the message loop.
    WindowThread();
    ~WindowThread();

    // False once the loop takes no more messages; the job is then dropped.
    bool post(std::function<void()> job) const;

    bool is_current() const;

    WindowThread(const WindowThread&) = delete;
    WindowThread& operator=(const WindowThread&) = delete;

  private:
    void* window_; // a message-only window
    unsigned long thread_id_;
};

} // namespace quorvan::shell::webview2_backend
