#pragma once

#include "config/package_kind.hpp"
#include "config/semver.hpp"
#include "config/windows_install_mode.hpp"
#include "shell/app_handle.hpp"
#include "updater/available_update.hpp"
#include "updater/update_error.hpp"
#include "url/url.hpp"

#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <vector>

namespace quorvan {
struct UpdaterSettings;
}

namespace quorvan::updater {

// Everything one update check needs; built for one check and dropped after it.
struct UpdateChecker {
    std::vector<url::Url> endpoints;
    Version current_version;
    std::string app_name;
    std::string app_id;    // the identifier a release statement names
    std::string os_name;   // "windows"
    std::string arch_name; // "x86_64"
    PackageKind package_kind = PackageKind::unknown;
    HeaderList request_headers;
    std::optional<std::chrono::milliseconds> timeout;
    std::optional<std::string> proxy;
    bool no_proxy = false;
    std::string public_key;
    WindowsInstallMode install_mode = WindowsInstallMode::passive;
    std::vector<std::string> installer_args;
    std::vector<std::string> launch_args;
    std::function<void()> before_exit;
    bool require_statement = false;
};

// Checked when the updater service starts: every endpoint must parse and use
// https exactly, else the insecure-endpoint error.
std::expected<std::vector<url::Url>, UpdateError> validate_updater_settings(const UpdaterSettings&);

// `before_exit` keeps a clone of the handle.
std::expected<UpdateChecker, UpdateError> build_update_checker(const shell::AppHandlePtr& app);
// As above, for a caller holding the handle itself: `before_exit` refers to
// it, so the handle must outlive the checker and any update built from it.
std::expected<UpdateChecker, UpdateError> build_update_checker(shell::AppHandle& app);

std::expected<url::Url, UpdateError> expand_endpoint(const url::Url& endpoint,
                                                     const UpdateChecker& checker);

std::vector<std::string> platform_keys(const UpdateChecker& checker);

// Nothing offered (nullopt), an update, or an error. A stop request ends the
// request in flight with an error and asks no further endpoint.
std::expected<std::optional<AvailableUpdate>, UpdateError>
check_for_update(const UpdateChecker& checker, std::stop_token stop = {});

} // namespace quorvan::updater
