#pragma once

#include "shell/app_handle.hpp"
#include "updater/package_download.hpp"
#include "updater/update_error.hpp"

#include <expected>

namespace quorvan::updater {

// Checks for a newer build and, if one is offered, announces it in the splash
// page, downloads it with progress, verifies its signature and installs it.
// Success means nothing was offered: after a successful installation the
// process ends (our launch path) or the application restarts.
std::expected<void, UpdateError> check_and_install_update(shell::AppHandlePtr app,
                                                          const DownloadBounds& bounds = {});

} // namespace quorvan::updater
