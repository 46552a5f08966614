#pragma once

#include <string>

namespace quorvan::shell::webview2_backend {

// Tells the user that the window could not be set up and what failed (a
// profile folder that cannot be written, a broken runtime, a missing DLL),
// in the style of the missing-runtime dialog. Returns when it is closed.
void show_setup_failure_dialog(const std::string& description);

} // namespace quorvan::shell::webview2_backend
