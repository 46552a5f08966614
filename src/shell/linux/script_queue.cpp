/*
 * Hands scripts from any thread to the main loop. post() appends under the mutex and keeps at most
 * one idle callback waiting; drain() takes the whole queue and runs it in order. The callback
 * holds its own share of the State, so the State can outlive the queue object, and a drain that
 * finds it closed runs nothing.
 */
#include "shell/linux/script_queue.hpp"

#include <deque>
#include <glib.h>
#include <mutex>
#include <utility>

namespace quorvan::shell::gtk_backend {

struct ScriptQueue::State {
    Runner run;
    std::mutex mutex;
    std::deque<std::pair<std::string, std::string>> pending;
    bool drain_scheduled = false;
    bool closed = false;
};

namespace {

gboolean drain(gpointer data) {
    auto& state = **static_cast<std::shared_ptr<ScriptQueue::State>*>(data);
    std::deque<std::pair<std::string, std::string>> batch;
    {
        std::lock_guard lock(state.mutex);
        // Swapped out so that the runner is called without the lock; a runner that posts again
        // would otherwise deadlock on it.
        batch.swap(state.pending);
        state.drain_scheduled = false;
        if (state.closed)
            return G_SOURCE_REMOVE;
    }
    // Scripts posted while this batch runs schedule the next drain, which the
    // main loop dispatches after this one: the order holds across batches.
    for (auto& [label, script] : batch)
        state.run(label, script);
    return G_SOURCE_REMOVE;
}

void release(gpointer data) {
    delete static_cast<std::shared_ptr<ScriptQueue::State>*>(data);
}

} // namespace

ScriptQueue::ScriptQueue(Runner run) : state_(std::make_shared<State>()) {
    state_->run = std::move(run);
}

ScriptQueue::~ScriptQueue() {
    std::lock_guard lock(state_->mutex);
    state_->closed = true;
    state_->pending.clear();
}

void ScriptQueue::post(std::string label, std::string script) {
    bool schedule = false;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->closed)
            return;
        state_->pending.emplace_back(std::move(label), std::move(script));
        // The old value decides: of three posts before a drain, the first reads false and
        // schedules, the other two read true and only append.
        schedule = !std::exchange(state_->drain_scheduled, true);
    }
    if (schedule)
        g_idle_add_full(G_PRIORITY_DEFAULT, drain, new std::shared_ptr<State>(state_), release);
}

} // namespace quorvan::shell::gtk_backend
