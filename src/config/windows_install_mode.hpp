#pragma once

#include <optional>
#include <string_view>

namespace quorvan {

// How the Windows installer is run when an update is installed.
enum class WindowsInstallMode { basic_ui, quiet, passive };

// Text forms "basicUi", "quiet", "passive", matched exactly (with case).
std::optional<WindowsInstallMode> parse_windows_install_mode(std::string_view text);
std::string_view to_text(WindowsInstallMode mode);

} // namespace quorvan
