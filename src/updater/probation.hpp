#pragma once

#include "shell/app_handle.hpp"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

namespace quorvan::updater {

// After an update the installer keeps the previous version's files in a
// folder "previous" beside the program until the new version proves healthy;
// meanwhile the new version is on probation and a watcher outside it (the
// installer for the first launch, the uninstaller's watch mode for later
// ones) rolls it back when it fails. These are the program's side of that:
// the health it reports, and the watcher it asks for.

// A launch proves healthy once its window shows, its start page has loaded
// and it has handed over to the web app (the page went on, or the update task
// finished and told it to), and it has run this long, whichever is later.
inline constexpr std::chrono::seconds health_proof_time{30};

// Set once the update task has told the page to hand over.
extern std::atomic<bool> hand_over_requested;

// Names the watcher of a launch on probation holds while it watches.
inline constexpr std::string_view watcher_mutex_name = "Local\\com.quorvan.app.update-watcher";

// `<local application data>/<identifier>/updater`, when it can be resolved:
// what the updater keeps between launches, and where the watcher and the
// program leave word for each other.
std::optional<std::filesystem::path> updater_folder(std::string_view identifier);

// Whether the program at `program` is on probation: the previous version's
// program waits beside it.
bool on_probation(const std::filesystem::path& program);

// On probation and not watched yet (a launch the user started), asks the
// uninstaller beside the program to watch this process. Best effort: a
// watcher that cannot start leaves the launch unwatched.
void ask_for_a_watcher(const std::filesystem::path& program);

// For a launch on probation (the caller knows): writes this version into
// `healthy` in the updater folder once the launch has proved healthy, for the
// watcher to read. Returns as soon as `stop` is requested.
void report_health_when_proven(const shell::AppHandlePtr& app, std::stop_token stop);

// What the watcher left when it rolled a version back: the version, the one
// put back and why (English). Read once: the note is removed.
struct RollbackNote {
    std::string version;
    std::string previous_version;
    std::string why;
};
std::optional<RollbackNote> take_rollback_note(const std::filesystem::path& folder);

} // namespace quorvan::updater
