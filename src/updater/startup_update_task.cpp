#include "updater/startup_update_task.hpp"

#include "updater/eval_in_main_window.hpp"
#include "updater/splash_scripts.hpp"

namespace quorvan::updater {

void startup_update_task(shell::AppHandlePtr app) {
    // The check and the installation are not wired in yet: hand over at once.
    eval_in_main_window(*app, hand_over_script);
}

} // namespace quorvan::updater
