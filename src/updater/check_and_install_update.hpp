#pragma once

#include "shell/app_handle.hpp"
#include "updater/package_download.hpp"
#include "updater/update_error.hpp"

#include <expected>
#include <stop_token>

namespace quorvan::updater {

// Checks for a newer build and, if one is offered, announces it in the splash
// page, downloads it with progress, verifies its signature (and, when the build
// requires one, the release statement it signs) and installs it.
// Success means nothing was offered: after a successful installation the
// process ends (our launch path) or the application restarts.
// An update found, or still downloading, once the main window has left the
// splash page is neither downloaded further nor installed. A stop request
// ends the check or the download in flight; nothing is installed after it.
// Offers are remembered between launches (offer_rules.hpp): one whose
// installer could not start waits a day, and one whose installer installed
// another version waits for a newer version.
std::expected<void, UpdateError> check_and_install_update(shell::AppHandlePtr app,
                                                          const DownloadBounds& bounds = {},
                                                          std::stop_token stop = {});

} // namespace quorvan::updater
