/*
 * Keeps track of the event being raised and answers completion handlers. Each RaisingEvent saves
 * the previous name and puts it back when destroyed, so nested events unwind in order, separately
 * on each thread. Completions are logged before the program's handler runs, so calls made by that
 * handler come later in the log.
 */
#include "events.hpp"

#include "dispatcher.hpp"
#include "text.hpp"

#include <memory>

namespace standin {
namespace {

thread_local const char* raising_event = nullptr;

} // namespace

RaisingEvent::RaisingEvent(const char* event) : outer_(raising_event) {
    raising_event = event;
}

RaisingEvent::~RaisingEvent() {
    raising_event = outer_;
}

const char* RaisingEvent::current() {
    return raising_event;
}

void record_completion(const Object* owner, const char* method, HRESULT error,
                       const Json& details) {
    Json record = log::event("completed");
    record["method"] = method;
    if (owner) {
        record["object"] = owner->kind();
        owner->identify(record);
    }
    record["errorCode"] = hresult_text(error);
    for (const auto& [key, value] : details.items())
        record[key] = value;
    log::write(record);
}

HRESULT answer_script_later(Object& owner, ICoreWebView2ExecuteScriptCompletedHandler* handler) {
    if (!handler)
        return S_OK;
    // The posted task shares this holder, so the handler stays alive after ExecuteScript has
    // returned. The owner is captured by reference and must still exist when the task runs.
    auto held = std::make_shared<ProgramRef>(handler, owner, "ExecuteScript",
                                             ProgramRef::Listed::completion);
    post([&owner, held] {
        record_completion(&owner, "ExecuteScript", S_OK, {{"resultObjectAsJson", "null"}});
        held->as<ICoreWebView2ExecuteScriptCompletedHandler>()->Invoke(S_OK, L"null");
        held->reset();
    });
    return S_OK;
}

bool is_json(LPCWSTR text) {
    if (!text)
        return false;
    // With exceptions turned off, bad text gives a discarded value instead of a throw.
    return !Json::parse(utf8(text), nullptr, false).is_discarded();
}

} // namespace standin
