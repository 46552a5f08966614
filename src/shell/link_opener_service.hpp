#pragma once

#include "shell/service.hpp"

namespace quorvan::shell {

// Opens addresses with the system's default handler. With interception on it
// adds the script that sends qualifying link clicks to the opener instead of
// letting the web view follow them.
class LinkOpenerService final : public Service {
  public:
    explicit LinkOpenerService(bool intercept_links) : intercept_links_(intercept_links) {}

    std::string_view name() const override { return "opener"; }
    std::expected<void, std::string> initialise(const AppConfig&) override { return {}; }
    std::vector<std::string> page_scripts() const override;

  private:
    bool intercept_links_;
};

} // namespace quorvan::shell
