#pragma once

#include "shell/app_handle.hpp"
#include "shell/service.hpp"

#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace quorvan {
struct AppConfig;
}

namespace quorvan::shell {

// Called once on the main thread when the event loop is ready and the
// configured windows exist.
using SetupHook = std::function<void(AppHandlePtr)>;

// Assembles the application and runs it; the backend of the platform decides
// what a window and a web view are.
class AppBuilder {
  public:
    virtual ~AppBuilder() = default;

    virtual void add_service(std::unique_ptr<Service> service) = 0;

    virtual void set_setup_hook(SetupHook hook) = 0;

    // Initialises the services, opens the display, creates the configured
    // windows, calls the setup hook and runs the event loop on the calling
    // thread until the last window closes. The error carries a description for
    // the fatal-stop message.
    virtual std::expected<void, std::string> run(AppConfig config) = 0;
};

// The builder of this platform's backend, with the shell's defaults.
std::unique_ptr<AppBuilder> make_app_builder();

} // namespace quorvan::shell
