#pragma once

#include "config/app_config.hpp"

#include <expected>
#include <functional>
#include <string>

namespace quorvan {

using ConfigBuilder = std::function<std::expected<AppConfig, std::string>()>;

// Runs `build` on a thread of its own with an 8 MiB stack and waits for it.
// A thread that cannot be started ends the process with "unable to create
// thread with 8MiB stack"; an error or an exception from `build` ends it with
// a one-line notice. Both end with status 101.
AppConfig make_config_on_own_thread(const ConfigBuilder& build);

} // namespace quorvan
