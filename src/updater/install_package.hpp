#pragma once

#include "updater/available_update.hpp"
#include "updater/update_error.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>

namespace quorvan::updater {

// What is started to install an update: the program and its parameter text.
struct InstallerLaunch {
    std::filesystem::path program;
    std::string parameters;
    std::filesystem::path work_folder; // holds the installer
};

// Everything before the hand-over: decides the package's kind, writes or
// unpacks it into a fresh work folder under the temporary folder and builds
// the launch. A package of unknown kind is refused before anything is written;
// a failure after the folder was made removes it again.
std::expected<InstallerLaunch, UpdateError>
prepare_installer_launch(const AvailableUpdate& update, std::span<const std::uint8_t> package);

// Prepares the launch, starts the installer, then runs `before_exit` and ends
// the process with status 0. Returns only on failure, before `before_exit`
// and with the work folder removed: an installer the system would not start
// is an error of kind installer_not_started holding the system's text.
std::expected<void, UpdateError> install_package(const AvailableUpdate& update,
                                                 std::span<const std::uint8_t> package);

} // namespace quorvan::updater
