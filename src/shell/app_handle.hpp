#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quorvan {
struct AppConfig;
}

namespace quorvan::shell {

// The window shell's handle to the running application, shared by whoever
// needs it (std::shared_ptr is the clone). Every member may be called from
// any thread.
class AppHandle {
  public:
    virtual ~AppHandle() = default;

    virtual const AppConfig& config() const = 0;

    // Whether a window with this label exists right now.
    virtual bool has_window(std::string_view label) const = 0;

    // Whether the window with this label has begun to load a page other than
    // the program's own (the splash page handing over to the web app, or any
    // other navigation away); once true it stays true. A backend that cannot
    // tell answers false.
    virtual bool has_left_start_page(std::string_view /*label*/) const { return false; }

    // Whether the program's own start page has finished loading in the window
    // with this label; once true it stays true. A backend that cannot tell
    // answers false.
    virtual bool has_loaded_start_page(std::string_view /*label*/) const { return false; }

    // Queues the script for the page of the window with this label and returns
    // at once. Scripts run on the event loop in the order they were posted; a
    // script for a window that is gone, or that throws, is dropped silently.
    virtual void eval_script(std::string_view label, std::string script) = 0;

    // The program's arguments as captured at start, its own path first.
    virtual std::vector<std::string> launch_args() const = 0;

    // The shell's clean-up before the process ends (flushes the web view's
    // profile). Safe to call from a worker thread.
    virtual void cleanup_before_exit() = 0;

    // Ends the application and starts the same executable again with the same
    // arguments. Does not return.
    [[noreturn]] virtual void restart() = 0;
};

using AppHandlePtr = std::shared_ptr<AppHandle>;

} // namespace quorvan::shell
