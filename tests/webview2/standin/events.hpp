#pragma once

#include "log.hpp"
#include "object.hpp"

#include <WebView2.h>
#include <cstddef>

namespace standin {

// While an event's handlers run, the calls they make are recorded with
// "during": the event, so a test sees what the program did inside the
// runtime's event rather than after it.
class RaisingEvent {
  public:
    explicit RaisingEvent(const char* event);
    ~RaisingEvent();
    // The innermost event whose handlers run on this thread, or null.
    static const char* current();

    RaisingEvent(const RaisingEvent&) = delete;
    RaisingEvent& operator=(const RaisingEvent&) = delete;

  private:
    const char* outer_;
};

// Records that `event` is raised on `source`, then runs its handlers in the
// order they were added (each kept alive while it runs; `source` is lent as
// the sender). Returns how many there were.
template <typename Handler, typename Invoke>
std::size_t raise(Object& source, const char* event, const Json& details, Invoke invoke) {
    std::vector<ProgramRef> handlers = source.subscribers(event);
    Json record = log::event(event);
    record["object"] = source.kind();
    source.identify(record);
    for (const auto& [key, value] : details.items())
        record[key] = value;
    record["handlers"] = handlers.size();
    log::write(record);
    Lent sender(&source);
    const RaisingEvent raising(event);
    for (ProgramRef& handler : handlers)
        invoke(handler.as<Handler>());
    return handlers.size();
}

// Records that a completion handler of the program is being called.
void record_completion(const Object* owner, const char* method, HRESULT error,
                       const Json& details = Json::object());

// ExecuteScript: no script runs here, so the answer is "null", from the loop.
HRESULT answer_script_later(Object& owner, ICoreWebView2ExecuteScriptCompletedHandler* handler);

// Whether the text is one JSON value, as PostWebMessageAsJson requires.
bool is_json(LPCWSTR text);

} // namespace standin
