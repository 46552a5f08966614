/*
 * Appends JSON records as lines to one file and keeps the id of the UI thread. A record is started
 * by begin(), filled in by the caller and handed to write(), which stamps the time afresh and
 * appends the line under the log's lock. ExitSafeLock takes its waiting rule from the flag that
 * process_ending() sets, so a thread that vanished while holding a lock cannot block the last
 * records.
 */
#include "log.hpp"

#include "config.hpp"

#include <atomic>
#include <mutex>
#include <string>

namespace standin {
namespace {

// No thread has id 0, so on_ui_thread() is false until set_ui_thread() has been called.
std::atomic<DWORD> ui_thread_id{0};

struct LogFile {
    std::mutex lock;
    HANDLE file = INVALID_HANDLE_VALUE;
    bool opened = false;
    std::atomic<bool> ending{false};
};

LogFile& log_file() {
    static LogFile* file = new LogFile; // used while the process ends
    return *file;
}

double unix_milliseconds() {
    FILETIME now;
    GetSystemTimePreciseAsFileTime(&now);
    const unsigned long long ticks =
        (static_cast<unsigned long long>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    constexpr unsigned long long unix_epoch = 116444736000000000ULL; // 1970 in 100 ns ticks
    // 10,000 ticks make one millisecond: 15,000 ticks past the epoch give 1.5.
    return static_cast<double>(ticks - unix_epoch) / 10000.0;
}

void append(LogFile& log, const std::string& line) {
    if (!log.opened) {
        // Set before the attempt, so a failed open is not retried and later records are dropped.
        log.opened = true;
        // Appending only: each write lands at the end, whoever else appends.
        log.file = CreateFileW(config().log_path.c_str(), FILE_APPEND_DATA,
                               FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    if (log.file == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    WriteFile(log.file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

} // namespace

DWORD ui_thread() {
    return ui_thread_id.load();
}

void set_ui_thread(DWORD thread) {
    ui_thread_id.store(thread);
}

bool on_ui_thread() {
    return ui_thread_id.load() == GetCurrentThreadId();
}

namespace log {

Json begin(const char* key, Json value) {
    Json record;
    record["t"] = unix_milliseconds();
    record["thread"] = on_ui_thread() ? "ui" : "other";
    record[key] = std::move(value);
    return record;
}

void write(Json record) {
    if (config().log_path.empty())
        return;
    LogFile& log = log_file();
    ExitSafeLock hold(log.lock);
    record["t"] = unix_milliseconds();
    // Invalid UTF-8 is replaced; the default handler would throw.
    append(log, record.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n");
}

void process_ending() {
    log_file().ending = true;
}

bool ending() {
    return log_file().ending;
}

} // namespace log

ExitSafeLock::ExitSafeLock(std::mutex& mutex) : mutex_(mutex) {
    if (!log::ending()) {
        mutex_.lock();
        locked_ = true;
        return;
    }
    // Up to 50 tries, 10 ms apart, make about half a second. After that the caller goes on without
    // the lock, and locked_ stays false so that the destructor leaves the mutex alone.
    for (int tries = 0; tries < 50 && !locked_; ++tries) {
        locked_ = mutex_.try_lock();
        if (!locked_)
            Sleep(10);
    }
}

ExitSafeLock::~ExitSafeLock() {
    if (locked_)
        mutex_.unlock();
}
} // namespace standin
