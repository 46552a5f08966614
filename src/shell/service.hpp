#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace quorvan {
struct AppConfig;
}

namespace quorvan::shell {

// A building block registered with the application builder. The shell
// initialises every service when it builds the application; an error there
// stops the start with the service's text.
class Service {
  public:
    virtual ~Service() = default;

    virtual std::string_view name() const = 0;

    virtual std::expected<void, std::string> initialise(const AppConfig& config) = 0;

    // Scripts the service adds to every page, run before the page's own.
    virtual std::vector<std::string> page_scripts() const { return {}; }
};

} // namespace quorvan::shell
