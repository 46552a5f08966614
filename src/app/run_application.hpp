#pragma once

#include "config/build_settings.hpp"
#include "content/builtin_assets.hpp"

namespace quorvan {

// Assembles the application (link opener, updater service, setup hook),
// builds the configuration on its own thread and runs the window shell's event
// loop. When the loop ends normally it stops the update task, waits briefly for
// it and returns; every start-up failure ends the process with status 101
// instead.
void run_application(const BuildSettings& settings, const BuiltinAssets& assets);

} // namespace quorvan
