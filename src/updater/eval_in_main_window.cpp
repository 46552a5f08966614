/*
 * Looks for the window first and does nothing without it, so callers need no check of their own.
 */
#include "updater/eval_in_main_window.hpp"

#include <string>

namespace quorvan::updater {

void eval_in_main_window(shell::AppHandle& app, std::string_view script) {
    constexpr std::string_view main_label = "main";
    if (app.has_window(main_label))
        app.eval_script(main_label, std::string(script));
}

} // namespace quorvan::updater
