/*
 * Runs tasks one at a time on the thread that owns a message-only window. post queues a task and
 * posts a message for it; post_after files the task under a timer id instead. Both end in
 * procedure, which takes the task out and runs it. start_dispatcher must come first, since it
 * creates the window that the messages and timers are sent to.
 */
#include "dispatcher.hpp"

#include "log.hpp"
#include "module.hpp"

#include <deque>
#include <exception>
#include <map>
#include <mutex>
#include <windows.h>

namespace standin {
namespace {

constexpr UINT run_message = WM_APP + 0x51;

struct Dispatcher {
    HWND window = nullptr;
    // Guards queue, timers and next_timer, as post may be called from any thread.
    std::mutex lock;
    std::deque<std::function<void()>> queue;
    std::map<UINT_PTR, std::function<void()>> timers;
    UINT_PTR next_timer = 1;
};

Dispatcher& dispatcher() {
    static Dispatcher* instance = new Dispatcher;
    return *instance;
}

void run(const std::function<void()>& task) {
    // A fault of ours must not take the program down with an exception
    // thrown through its message loop.
    try {
        task();
    } catch (const std::exception& e) {
        Json record = log::error("standin_exception");
        record["what"] = e.what();
        log::write(record);
    }
}

LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    Dispatcher& d = dispatcher();
    if (message == run_message) {
        std::function<void()> task;
        {
            std::lock_guard hold(d.lock);
            if (d.queue.empty())
                return 0;
            // The task is moved out under the lock but run after its release: a task that posts
            // another would otherwise lock the same mutex twice.
            task = std::move(d.queue.front());
            d.queue.pop_front();
        }
        run(task);
        return 0;
    }
    if (message == WM_TIMER) {
        // Windows timers repeat until killed; this makes each one fire once.
        KillTimer(window, wparam);
        std::function<void()> task;
        {
            std::lock_guard hold(d.lock);
            const auto found = d.timers.find(wparam);
            if (found == d.timers.end())
                return 0;
            task = std::move(found->second);
            d.timers.erase(found);
        }
        run(task);
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

} // namespace

void start_dispatcher() {
    Dispatcher& d = dispatcher();
    // A repeated call keeps the first window.
    if (d.window)
        return;
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = procedure;
    window_class.hInstance = standin_module();
    window_class.lpszClassName = L"QuorvanStandinDispatcher";
    RegisterClassW(&window_class);
    d.window = CreateWindowExW(0, window_class.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                               nullptr, standin_module(), nullptr);
    if (!d.window) {
        Json record = log::error("dispatcher_window_not_created");
        record["lastError"] = GetLastError();
        log::write(record);
    }
}

void post(std::function<void()> task) {
    Dispatcher& d = dispatcher();
    {
        std::lock_guard hold(d.lock);
        d.queue.push_back(std::move(task));
    }
    // One message goes out per queued task and each message runs one, so tasks run in the order
    // they were queued.
    PostMessageW(d.window, run_message, 0, 0);
}

void post_after(unsigned milliseconds, std::function<void()> task) {
    if (milliseconds == 0)
        return post(std::move(task));
    if (!on_ui_thread()) {
        // A timer belongs to the window's thread.
        return post([milliseconds, task = std::move(task)]() mutable {
            // The delay starts when the UI thread reaches this task: 300 ms posted behind a task
            // that takes 50 ms runs about 350 ms from now.
            post_after(milliseconds, std::move(task));
        });
    }
    Dispatcher& d = dispatcher();
    UINT_PTR id;
    {
        std::lock_guard hold(d.lock);
        id = d.next_timer++;
        // Stored before SetTimer, so the id is in the map when WM_TIMER arrives.
        d.timers.emplace(id, std::move(task));
    }
    SetTimer(d.window, id, milliseconds, nullptr);
}

} // namespace standin
