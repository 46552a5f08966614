/*
 * Carries jobs to the thread that built the object through a message-only window. post() sends the
 * address of a heap copy as a message parameter; the window procedure, called from that thread's
 * message loop, takes ownership, runs the job and deletes it. The atomic window handle doubles as
 * the open flag, null after close().
 */
#include "shell/windows/window_thread.hpp"

#include <memory>
#include <windows.h>

namespace quorvan::shell::webview2_backend {
namespace {

constexpr UINT run_job_message = WM_APP + 1;
constexpr wchar_t class_name[] = L"QuorvanWindowThread";

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == run_job_message) {
        std::unique_ptr<std::function<void()>> job(
            reinterpret_cast<std::function<void()>*>(lparam));
        (*job)();
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

} // namespace

WindowThread::WindowThread() : thread_id_(GetCurrentThreadId()) {
    WNDCLASSEXW type{};
    type.cbSize = sizeof type;
    type.lpfnWndProc = window_procedure;
    type.hInstance = GetModuleHandleW(nullptr);
    type.lpszClassName = class_name;
    RegisterClassExW(&type);
    window_ = CreateWindowExW(0, class_name, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                              type.hInstance, nullptr);
}

WindowThread::~WindowThread() {
    if (is_current())
        close();
}

void WindowThread::close() {
    // A repeated call finds null here and returns.
    HWND window = static_cast<HWND>(window_.exchange(nullptr));
    if (!window)
        return;
    // Must precede DestroyWindow, which discards the window's pending messages and with them the
    // only pointers to these jobs.
    MSG queued;
    while (PeekMessageW(&queued, window, run_job_message, run_job_message, PM_REMOVE))
        delete reinterpret_cast<std::function<void()>*>(queued.lParam);
    DestroyWindow(window);
}

bool WindowThread::post(std::function<void()> job) const {
    auto owned = std::make_unique<std::function<void()>>(std::move(job));
    HWND window = static_cast<HWND>(window_.load());
    if (!window || !PostMessageW(window, run_job_message, 0, reinterpret_cast<LPARAM>(owned.get())))
        return false;
    // The job may already have run and been deleted by now; release() only forgets the pointer.
    owned.release();
    return true;
}

bool WindowThread::is_current() const {
    return GetCurrentThreadId() == thread_id_;
}

} // namespace quorvan::shell::webview2_backend
