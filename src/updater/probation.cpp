/*
 * Keeps the running program's half of a rollback handshake, which goes through files beside the
 * program and in the updater folder. `on_probation` decides from the file system alone, and
 * `ask_for_a_watcher` builds on it. `report_health_when_proven` blocks its caller until health is
 * proved or `stop` comes, then leaves word in `healthy`. `take_rollback_note` goes the other way
 * and reads what a watcher left in `rolled-back`.
 */
#include "updater/probation.hpp"

#include "config/app_config.hpp"
#include "platform/platform.hpp"
#include "text/utf8_path.hpp"

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <mutex>

namespace quorvan::updater {
namespace {

constexpr std::chrono::milliseconds health_poll_interval{250};

// Sleeps for `duration` or until `stop`; false when stopped.
bool sleep_unless_stopped(std::chrono::milliseconds duration, std::stop_token stop) {
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    // Nothing notifies `wake`, and the predicate stays false so that a spurious wake-up does not
    // cut the wait short. `wait_for` therefore gives false on timeout and on stop alike, and the
    // stop token decides the result.
    return !wake.wait_for(lock, stop, duration, [] { return false; }) && !stop.stop_requested();
}

// The window shows, the start page loaded, and the page went on to the web
// app or the update task asked it to: past the window shell's start-up and
// the updater's own work.
bool proved_healthy(const shell::AppHandle& app) {
    return app.has_window("main") && app.has_loaded_start_page("main") &&
           (app.has_left_start_page("main") || hand_over_requested.load());
}

} // namespace

std::atomic<bool> hand_over_requested = false;

std::optional<std::filesystem::path> updater_folder(std::string_view identifier) {
    auto data = platform::local_app_data_folder();
    if (!data)
        return std::nullopt;
    return *data / path_from_utf8(identifier) / "updater";
}

bool on_probation(const std::filesystem::path& program) {
    std::error_code ignored;
    // An error while looking counts as not on probation.
    return std::filesystem::is_regular_file(program.parent_path() / "previous" / program.filename(),
                                            ignored);
}

void ask_for_a_watcher(const std::filesystem::path& program) {
    if (!on_probation(program) || platform::named_mutex_exists(watcher_mutex_name))
        return;
    (void)platform::start_program(program.parent_path() / "uninstall.exe",
                                  "/WATCH=" + std::to_string(platform::current_process_id()));
}

void report_health_when_proven(const shell::AppHandlePtr& app, std::stop_token stop) {
    const auto folder = updater_folder(app->config().identifier);
    if (!folder)
        return;
    // Waits the full proof time before the first look, so health reached after 12 seconds is
    // reported after 30, and health reached later within about one poll interval.
    if (!sleep_unless_stopped(health_proof_time, stop))
        return;
    while (!proved_healthy(*app))
        if (!sleep_unless_stopped(health_poll_interval, stop))
            return;

    std::error_code error;
    std::filesystem::create_directories(*folder, error);
    // Written under another name and renamed once the inner scope has closed the stream, so that a
    // reader of `healthy` does not meet a half-written version.
    const auto part = *folder / "healthy.part";
    {
        std::ofstream out(part, std::ios::binary | std::ios::trunc);
        out << app->config().version;
    }
    std::filesystem::rename(part, *folder / "healthy", error);
}

std::optional<RollbackNote> take_rollback_note(const std::filesystem::path& folder) {
    const auto file = folder / "rolled-back";
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return std::nullopt;
    RollbackNote note;
    std::getline(in, note.version);
    std::getline(in, note.previous_version);
    std::getline(in, note.why);
    // Closed before the removal, since Windows may refuse to delete a file that is still open.
    in.close();
    std::error_code ignored;
    std::filesystem::remove(file, ignored);
    for (std::string* line : {&note.version, &note.previous_version, &note.why})
        if (!line->empty() && line->back() == '\r')
            line->pop_back();
    // The note is already removed here, so one without a version is dropped and not read again at
    // the next launch.
    if (note.version.empty())
        return std::nullopt;
    return note;
}

} // namespace quorvan::updater
