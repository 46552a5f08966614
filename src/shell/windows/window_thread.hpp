#pragma once

#include <atomic>
#include <functional>

namespace quorvan::shell::webview2_backend {

// Hands work to the thread that owns the windows, from any thread. Jobs run
// one at a time in the order they were posted, between window messages (the
// system keeps posted messages of one window in order).
class WindowThread {
  public:
    // On the thread that will run the message loop.
    WindowThread();
    // Closes, if that has not been done; from another thread it only lets
    // the window go with the process.
    ~WindowThread();

    // On the window thread, once its loop has ended: takes no more jobs and
    // drops those still queued without running them, so whatever they hold
    // is let go on this thread.
    void close();

    // False once the loop takes no more messages; the job is then dropped.
    bool post(std::function<void()> job) const;

    bool is_current() const;

    WindowThread(const WindowThread&) = delete;
    WindowThread& operator=(const WindowThread&) = delete;

  private:
    std::atomic<void*> window_; // a message-only window
    unsigned long thread_id_;
};

} // namespace quorvan::shell::webview2_backend
