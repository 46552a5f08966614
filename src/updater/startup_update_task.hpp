#pragma once

#include "shell/app_handle.hpp"

namespace quorvan::updater {

// The background task started once per launch while the splash is up. It
// ends by handing the window over to the web app unless an update is installed.
void startup_update_task(shell::AppHandlePtr app);

} // namespace quorvan::updater
