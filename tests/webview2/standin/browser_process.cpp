/*
 * Plays the browser with a child process: start() runs rundll32.exe on this module and passes it
 * the name of an event, which is set when the process should end. end_later() sets it from a
 * thread after a delay, while kill_now() and at_exit() terminate the process. These can overlap,
 * so whichever first flips end_recorded_ writes the end record, and at most one is logged. All
 * three do nothing while process_ is null.
 */
#include "browser_process.hpp"

#include "log.hpp"
#include "module.hpp"
#include "text.hpp"

#include <string>

namespace standin {
namespace {

std::atomic<bool> browser_process_mode{false};
std::atomic<unsigned> started_count{0};

void record_end(const char* what, DWORD id, HANDLE process) {
    Json record = log::event(what);
    record["pid"] = id;
    DWORD code = 0;
    // exitCode is left out while the process still runs, as after a wait that timed out.
    if (process && GetExitCodeProcess(process, &code) && code != STILL_ACTIVE)
        record["exitCode"] = code;
    log::write(record);
}

} // namespace

void mark_browser_process() {
    browser_process_mode = true;
}

bool is_browser_process() {
    return browser_process_mode;
}

void BrowserProcess::start() {
    // Process id and counter keep names apart: the second start in process 1234 ends in "-1234-2".
    const std::wstring event_name = L"Local\\QuorvanStandinBrowser-" +
                                    std::to_wstring(GetCurrentProcessId()) + L"-" +
                                    std::to_wstring(++started_count);
    // Manual reset: once set, the event stays set, so a wait that begins later still ends.
    event_ = CreateEventW(nullptr, TRUE, FALSE, event_name.c_str());
    wchar_t system[MAX_PATH];
    GetSystemDirectoryW(system, MAX_PATH);
    const std::wstring program = std::wstring(system) + L"\\rundll32.exe";
    // Not const, because CreateProcessW may write to this buffer.
    std::wstring command =
        L"\"" + program + L"\" \"" + standin_path() + L"\",StandinBrowserProcess " + event_name;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!event_ || !CreateProcessW(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0,
                                   nullptr, nullptr, &startup, &info)) {
        Json record = log::error("browser_process_not_started");
        record["lastError"] = GetLastError();
        record["command"] = utf8(command);
        log::write(record);
        return;
    }
    CloseHandle(info.hThread);
    process_ = info.hProcess;
    id_ = info.dwProcessId;
    Json record = log::event("browser_started");
    record["pid"] = id_;
    log::write(record);
}

void BrowserProcess::end_later(unsigned milliseconds) {
    if (ending_ || !process_)
        return;
    ending_ = true;
    delay_ms_ = milliseconds;
    // The thread works on this object, which must therefore outlive the delay and the wait after
    // it.
    HANDLE thread = CreateThread(nullptr, 0, wait_for_end, this, 0, nullptr);
    if (thread)
        CloseHandle(thread);
}

DWORD WINAPI BrowserProcess::wait_for_end(void* self) {
    auto* browser = static_cast<BrowserProcess*>(self);
    Sleep(browser->delay_ms_);
    SetEvent(browser->event_);
    // The record is claimed only after the process has ended, so kill_now() can still step in
    // during the wait.
    if (WaitForSingleObject(browser->process_, 130000) == WAIT_OBJECT_0 &&
        !browser->end_recorded_.exchange(true))
        record_end("browser_exited", browser->id_, browser->process_);
    return 0;
}

void BrowserProcess::kill_now() {
    // Claimed before terminating, so that the waiting thread, woken by the process's end, finds
    // the record taken and logs nothing.
    if (!process_ || end_recorded_.exchange(true))
        return;
    ending_ = true;
    TerminateProcess(process_, 1);
    WaitForSingleObject(process_, 10000);
    record_end("browser_terminated", id_, process_);
}

void BrowserProcess::at_exit() {
    if (!process_ || end_recorded_.exchange(true))
        return;
    // A timeout of 0 only asks whether the process is still running.
    if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
        TerminateProcess(process_, 1);
        WaitForSingleObject(process_, 10000);
        record_end("browser_killed_at_exit", id_, process_);
    } else {
        // It ended, but the thread that would have said so is gone.
        record_end("browser_exited", id_, process_);
    }
}

} // namespace standin
