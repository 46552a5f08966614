#pragma once

#include <functional>

namespace standin {

// Completions and events run from the UI thread's message loop, through a
// message-only window of ours: never inside the call that caused them, and
// also while a modal loop (a dialog) has the thread.
void start_dispatcher(); // on the UI thread, before anything is posted
void post(std::function<void()> task);
void post_after(unsigned milliseconds, std::function<void()> task);

} // namespace standin
