#pragma once

#include "ordered_json.hpp"

#include <mutex>
#include <windows.h>

namespace standin {

// The thread that created the first environment: every stand-in object
// belongs to it. 0 until then.
DWORD ui_thread();
void set_ui_thread(DWORD thread);
bool on_ui_thread();

namespace log {

// A record begun with its time, its thread and its first field
// ("call", "event" or "error").
Json begin(const char* key, Json value);
inline Json event(const char* name) {
    return begin("event", name);
}
inline Json error(const char* name) {
    return begin("error", name);
}

// Appends the record as one line, written whole at once, so a reader never
// sees half of it and a crash loses none of the lines before. Its time is set
// as it is written, so the lines are in the order of their times. Nothing
// when no log was asked for.
void write(Json record);

// The process is ending: other threads are gone, maybe holding a lock.
void process_ending();
bool ending();

} // namespace log

// A lock that, once the process is ending, gives up waiting for a thread that
// no longer exists.
class ExitSafeLock {
  public:
    explicit ExitSafeLock(std::mutex& mutex);
    ~ExitSafeLock();
    ExitSafeLock(const ExitSafeLock&) = delete;
    ExitSafeLock& operator=(const ExitSafeLock&) = delete;

  private:
    std::mutex& mutex_;
    bool locked_ = false;
};

namespace log {} // namespace log
} // namespace standin
