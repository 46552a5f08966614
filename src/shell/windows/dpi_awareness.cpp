/*
 * Tries the injected system calls from newest to oldest and reports which declaration took effect.
 */
#include "shell/windows/dpi_awareness.hpp"

namespace quorvan::shell::webview2_backend {

DpiAwareness declare_dpi_awareness(const DpiAwarenessFunctions& functions) {
    using Context = DpiAwarenessFunctions::Context;
    if (functions.set_process_dpi_awareness_context) {
        if (functions.set_process_dpi_awareness_context(Context::per_monitor_v2))
            return DpiAwareness::per_monitor_v2;
        // Once the context function exists, the older calls are not tried: if version 2 and
        // version 1 are both refused, the result is unaware even when the shcore or system-wide
        // function is present.
        return functions.set_process_dpi_awareness_context(Context::per_monitor)
                   ? DpiAwareness::per_monitor_v1
                   : DpiAwareness::unaware;
    }
    if (functions.set_process_dpi_awareness_per_monitor)
        return functions.set_process_dpi_awareness_per_monitor() ? DpiAwareness::per_monitor_shcore
                                                                 : DpiAwareness::unaware;
    if (functions.set_process_dpi_aware)
        return functions.set_process_dpi_aware() ? DpiAwareness::system : DpiAwareness::unaware;
    return DpiAwareness::unaware;
}

} // namespace quorvan::shell::webview2_backend
