/*
 * Converts install modes to and from their text forms, so that a listed mode written by to_text
 * reads back as the same mode and unknown text gives no value.
 */
#include "config/windows_install_mode.hpp"

namespace quorvan {

std::optional<WindowsInstallMode> parse_windows_install_mode(std::string_view text) {
    if (text == "basicUi")
        return WindowsInstallMode::basic_ui;
    if (text == "quiet")
        return WindowsInstallMode::quiet;
    if (text == "passive")
        return WindowsInstallMode::passive;
    return std::nullopt;
}

std::string_view to_text(WindowsInstallMode mode) {
    switch (mode) {
    case WindowsInstallMode::basic_ui:
        return "basicUi";
    case WindowsInstallMode::quiet:
        return "quiet";
    case WindowsInstallMode::passive:
        return "passive";
    }
    // Reached only by a value outside the three enumerators, since each of them has returned
    // above.
    return "passive";
}

} // namespace quorvan
