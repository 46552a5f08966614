#pragma once

#include "shell/app_handle.hpp"

#include <string_view>

namespace quorvan::updater {

// Runs the script in the page of the window labelled "main", if it exists,
// without waiting; the script's value and errors are dropped.
void eval_in_main_window(shell::AppHandle& app, std::string_view script);

} // namespace quorvan::updater
