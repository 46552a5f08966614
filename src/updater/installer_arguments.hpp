#pragma once

#include "config/windows_install_mode.hpp"
#include "updater/installer_kind.hpp"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvan::updater {

// One launch argument quoted for the installer executable's command line.
std::string quote_for_installer_arg(std::string_view argument);

// One launch argument escaped for use inside the quoted LAUNCHAPPARGS property.
std::string quote_for_msi_property(std::string_view argument);

// What the installer is given. `installer_path` is the installer file;
// `launch_args` starts with the program's own path, which is not passed on.
struct InstallerArgumentsInput {
    InstallerKind kind = InstallerKind::nsis;
    std::string_view installer_path;
    WindowsInstallMode install_mode = WindowsInstallMode::passive;
    std::span<const std::string> installer_args;
    std::span<const std::string> launch_args;
};

std::vector<std::string> installer_arguments(const InstallerArgumentsInput& input);

// The argument list as one parameter text, separated by single spaces and
// with no further quoting.
std::string join_parameters(std::span<const std::string> arguments);

// msiexec under the given SYSTEMROOT, or the bare name when there is none.
std::string msiexec_program(const std::optional<std::string>& system_root);

} // namespace quorvan::updater
