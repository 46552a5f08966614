// Test-only: linked into copies of the program that fail on purpose, for the
// rollback tests under Wine. Never part of a shipped build. Each copy is made
// with one QUORVAN_TEST_FAULT_* definition.
#include <windows.h>

namespace {

// The status Windows gives a process that an access violation ended.
constexpr UINT crash_status = 0xC0000005;

#if defined(QUORVAN_TEST_FAULT_CRASH_BEFORE_MAIN)

// Runs before main's first line.
__attribute__((constructor)) void crash_before_main() {
    TerminateProcess(GetCurrentProcess(), crash_status);
}

#else

HANDLE main_thread = nullptr;

BOOL CALLBACK find_own_window(HWND window, LPARAM found) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    if (process == GetCurrentProcessId() && IsWindowVisible(window)) {
        *reinterpret_cast<bool*>(found) = true;
        return FALSE;
    }
    return TRUE;
}

void wait_for_own_window() {
    for (;;) {
        bool found = false;
        EnumWindows(find_own_window, reinterpret_cast<LPARAM>(&found));
        if (found)
            return;
        Sleep(50);
    }
}

DWORD WINAPI fail_once_the_window_shows(void*) {
    wait_for_own_window();
#if defined(QUORVAN_TEST_FAULT_EXIT_AFTER_WINDOW)
    TerminateProcess(GetCurrentProcess(), 1);
#elif defined(QUORVAN_TEST_FAULT_CRASH_AFTER_START_PAGE)
    // The splash page has loaded by then.
    Sleep(3000);
    TerminateProcess(GetCurrentProcess(), crash_status);
#elif defined(QUORVAN_TEST_FAULT_HANG)
    // The window stops answering and the program never proves healthy.
    SuspendThread(main_thread);
#endif
    return 0;
}

// Runs before main's first line, on the main thread.
__attribute__((constructor)) void fail_later() {
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &main_thread, 0,
                    FALSE, DUPLICATE_SAME_ACCESS);
    CloseHandle(CreateThread(nullptr, 0, fail_once_the_window_shows, nullptr, 0, nullptr));
}

#endif

} // namespace
