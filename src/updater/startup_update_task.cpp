/*
 * Runs one update check and installation, logs any error it returns, then hands the window over
 * and raises the shared hand-over flag whether or not the check succeeded.
 */
#include "updater/startup_update_task.hpp"

#include "updater/check_and_install_update.hpp"
#include "updater/eval_in_main_window.hpp"
#include "updater/probation.hpp"
#include "updater/splash_scripts.hpp"
#include "updater/updater_log_line.hpp"

namespace quorvan::updater {

void startup_update_task(shell::AppHandlePtr app, std::stop_token stop) {
    if (auto done = check_and_install_update(app, {}, stop); !done)
        write_updater_line(done.error().display_text());
    eval_in_main_window(*app, hand_over_script);
    hand_over_requested = true;
}

} // namespace quorvan::updater
