/*
 * Queues scripts until the gate opens, then returns the queue and lets later scripts through.
 */
#include "shell/windows/script_gate.hpp"

#include <utility>

namespace quorvan::shell::webview2_backend {

bool ScriptGate::admit(std::string& script) {
    if (open_)
        return true;
    // On false the caller's string has been moved from.
    held_.push_back(std::move(script));
    return false;
}

std::vector<std::string> ScriptGate::open() {
    open_ = true;
    return std::exchange(held_, {});
}

} // namespace quorvan::shell::webview2_backend
