#pragma once

#include "shell/app_handle.hpp"

#include <stop_token>

namespace quorvan::updater {

// The background task started once per launch while the splash is up. It
// ends by handing the window over to the web app unless an update is installed.
// Its owner stops it through `stop` when the program is ending.
void startup_update_task(shell::AppHandlePtr app, std::stop_token stop = {});

} // namespace quorvan::updater
