#pragma once

#include <atomic>
#include <windows.h>

namespace standin {

// The browser process an environment stands for: a real process (rundll32
// running StandinBrowserProcess of this DLL) waiting on an event of ours, so
// get_BrowserProcessId names a live process and a test can watch it end.
class BrowserProcess {
  public:
    void start();
    DWORD id() const { return id_; }
    // Every web view is closed: the process is told to end after the delay,
    // from a thread of ours, and its end recorded.
    void end_later(unsigned milliseconds);
    // The browser "crashed": gone at once.
    void kill_now();
    // The program is ending: a process still running is killed.
    void at_exit();

  private:
    static DWORD WINAPI wait_for_end(void* self);

    HANDLE process_ = nullptr;
    HANDLE event_ = nullptr;
    DWORD id_ = 0;
    unsigned delay_ms_ = 0;
    bool ending_ = false;
    std::atomic<bool> end_recorded_{false};
};

// Set in the fake browser process, which must not log or report.
void mark_browser_process();
bool is_browser_process();

} // namespace standin
