/*
 * Plays a child frame that raises events to the program and takes its calls. Messages and
 * destruction go through raise(), which logs the event and then runs the handlers. Once destroyed_
 * is set, refusal() turns most calls down. Posted messages are only checked for validity.
 */
#include "frames.hpp"

#include "event_args.hpp"
#include "events.hpp"
#include "text.hpp"
#include "web_view.hpp"

namespace standin {

Frame::Frame(WebView& view, Json id, std::wstring name)
    : view_(view), id_(std::move(id)), name_(std::move(name)) {}

void Frame::identify(Json& record) const {
    record["frame"] = id_;
}

HRESULT Frame::refusal(std::string_view method) const {
    // After destruction ExecuteScript gets ERROR_INVALID_STATE, while remove_Destroyed still goes
    // on to the base check, so a program can tidy up its handlers.
    if (destroyed_ && !method.starts_with("remove_") && method != "IsDestroyed" &&
        method != "get_Name")
        return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    return Object::refusal(method);
}

void Frame::destroy() {
    if (destroyed_)
        return;
    // Set before the event is raised, so handlers already see the frame as destroyed and a nested
    // destroy() returns at once.
    destroyed_ = true;
    raise<ICoreWebView2FrameDestroyedEventHandler>(
        *this, "Destroyed", Json::object(),
        [this](ICoreWebView2FrameDestroyedEventHandler* handler) {
            handler->Invoke(this, nullptr);
        });
    // Must come after raise(), which looks up the Destroyed handlers among these subscriptions.
    drop_subscriptions();
}

bool Frame::receive_web_message(std::wstring source, std::wstring json) {
    // Without a listener no args are built and no event is logged.
    if (subscribers("WebMessageReceived").empty())
        return false;
    auto* args = new WebMessageReceivedEventArgs(std::move(source), std::move(json));
    view_.adopt(*args);
    Lent lent(args);
    raise<ICoreWebView2FrameWebMessageReceivedEventHandler>(
        *this, "WebMessageReceived", Json::object(),
        [this, args](ICoreWebView2FrameWebMessageReceivedEventHandler* handler) {
            handler->Invoke(this, args);
        });
    return true;
}

HRESULT Frame::do_get_Name(LPWSTR* name) {
    return copy_out(name_, name);
}

HRESULT Frame::do_IsDestroyed(BOOL* destroyed) {
    return bool_out(destroyed_, destroyed);
}

HRESULT Frame::do_ExecuteScript(LPCWSTR script,
                                ICoreWebView2ExecuteScriptCompletedHandler* handler) {
    if (!script)
        return E_INVALIDARG;
    return answer_script_later(*this, handler);
}

HRESULT Frame::do_PostWebMessageAsJson(LPCWSTR json) {
    return is_json(json) ? S_OK : E_INVALIDARG;
}

HRESULT Frame::do_PostWebMessageAsString(LPCWSTR text) {
    return text ? S_OK : E_INVALIDARG;
}

} // namespace standin
