#pragma once

#include "config/windows_install_mode.hpp"
#include "net/header_list.hpp"
#include "updater/release_statement.hpp"

#include <chrono>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorvan::updater {

using net::HeaderList;

// An RFC 3339 date-time as given, with its parsed instant and UTC offset.
struct DateTime {
    std::string text;
    std::chrono::sys_seconds utc;
    std::chrono::nanoseconds fraction{0};
    std::chrono::minutes offset{0};
};

// One update offered by the update service, with copies of the settings the
// download, the verification and the installation need.
struct AvailableUpdate {
    std::string current_version; // running version, printed
    std::string version;         // offered version, printed from the parsed value
    std::optional<DateTime> date;
    std::optional<std::string> body;
    std::string download_url; // serialised URL
    std::string signature;    // base64 of the minisign signature file
    nlohmann::json raw_json;

    HeaderList request_headers;
    std::optional<std::chrono::milliseconds> timeout;
    std::optional<std::string> proxy;
    bool no_proxy = false;

    std::string public_key; // base64 of minisign public-key files, comma-separated
    WindowsInstallMode install_mode = WindowsInstallMode::passive;
    std::vector<std::string> installer_args;
    std::vector<std::string> launch_args; // own path first
    std::string app_name;
    std::function<void()> before_exit;
    // Set when the build requires a release statement: what it must say, all
    // but the size, which is known once the package has arrived.
    std::optional<ExpectedRelease> required_statement;
};

} // namespace quorvan::updater
