#include "updater/startup_update_task.hpp"

#include "updater/check_and_install_update.hpp"
#include "updater/eval_in_main_window.hpp"
#include "updater/splash_scripts.hpp"

#include <cstdio>
#include <string>

namespace quorvan::updater {

void startup_update_task(shell::AppHandlePtr app) {
    if (auto done = check_and_install_update(app); !done) {
        // One write for the whole line, so it cannot interleave with others.
        std::string line = "[updater] " + done.error().display_text() + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
    }
    eval_in_main_window(*app, hand_over_script);
}

} // namespace quorvan::updater
