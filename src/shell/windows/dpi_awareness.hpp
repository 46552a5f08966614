#pragma once

#include <functional>

namespace quorvan::shell::webview2_backend {

// The system's functions that declare the process DPI aware. An empty function
// stands for one the running Windows does not export; each returns whether the
// call succeeded.
struct DpiAwarenessFunctions {
    enum class Context { per_monitor_v2, per_monitor };
    std::function<bool(Context)> set_process_dpi_awareness_context; // Windows 10 1607+
    std::function<bool()> set_process_dpi_awareness_per_monitor;    // shcore, Windows 8.1+
    std::function<bool()> set_process_dpi_aware;                    // Vista+
};

// Which declaration took effect.
enum class DpiAwareness { per_monitor_v2, per_monitor_v1, per_monitor_shcore, system, unaware };

// Declares the best awareness the system has: per-monitor version 2, else
// version 1 when the context call fails; only when that function is missing
// the older per-monitor call, and only when that one is missing too the
// system-wide one.
DpiAwareness declare_dpi_awareness(const DpiAwarenessFunctions& functions);

// The same chain against the running system's exports.
DpiAwareness declare_dpi_awareness();

} // namespace quorvan::shell::webview2_backend
