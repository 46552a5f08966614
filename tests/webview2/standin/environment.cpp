/*
 * Creates controllers, options and responses for the program, and decides when the browser process
 * ends. Creation answers at once and completes later in a posted task, which calls the program's
 * handler with the new controller or a failure. The environment's state is shared by pointer with
 * the objects made here, so marking it gone in one place reaches them. Closed controllers, failed
 * creations and the loss of the program's references all lead to the same check, which ends the
 * browser when nothing needs it.
 */
#include "environment.hpp"

#include "call.hpp"
#include "config.hpp"
#include "controller.hpp"
#include "dispatcher.hpp"
#include "events.hpp"
#include "log.hpp"
#include "resources.hpp"
#include "text.hpp"
#include "web_view.hpp"

#include <memory>

namespace standin {

Environment::Environment(std::wstring user_data_folder)
    : user_data_folder_(std::move(user_data_folder)) {
    belong_to(&state_, nullptr);
}

void Environment::browser_failed() {
    if (state_.gone)
        return;
    // Marked before the kill, so the objects already count as defunct when the process goes; a
    // second failure changes nothing.
    state_.gone = true;
    browser_.kill_now();
}

void Environment::controller_closed() {
    end_browser_if_unused();
}

void Environment::references_gone() {
    drop_subscriptions();
    end_browser_if_unused();
}

// Keeps the browser while a creation is pending or a controller is open, and also before the first
// controller if the program still holds the environment, since it could yet make one. Closed
// controllers stay in the list, which tells "all closed" from "none made". With two controllers,
// closing the first changes nothing; closing the second ends the browser after browser_exit_ms,
// even if the environment is still referenced.
void Environment::end_browser_if_unused() {
    if (pending_controllers_ > 0)
        return;
    bool any_open = false;
    for (Controller* controller : controllers_)
        any_open = any_open || !controller->closed();
    if (any_open || (controllers_.empty() && references() > 0))
        return;
    browser_.end_later(config().browser_exit_ms);
}

// Includes the views of closed controllers, as these are not taken off the list.
std::vector<WebView*> Environment::web_views() const {
    std::vector<WebView*> views;
    for (Controller* controller : controllers_)
        views.push_back(&controller->web_view());
    return views;
}

HRESULT
Environment::create_controller(HWND parent, const ControllerOptions* options,
                               ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler,
                               const char* method) {
    // Bad arguments fail in the call itself and the handler is not invoked; later failures reach
    // the handler only.
    if (!handler)
        return E_INVALIDARG;
    if (!IsWindow(parent))
        return E_INVALIDARG;
    {
        // What the program made its window like, for the tests: the runtime
        // itself does not care.
        Json record = log::event("parent_window");
        // GA_ROOT climbs from a child window to its top-level one. The cast to HRESULT only serves
        // to reuse that text format.
        record["topLevelStyle"] = hresult_text(
            static_cast<HRESULT>(GetWindowLongPtrW(GetAncestor(parent, GA_ROOT), GWL_STYLE)));
        log::write(record);
    }
    // Counted before posting, so a program that releases the environment meanwhile does not end
    // the browser under the creation.
    ++pending_controllers_;
    // Shared ownership keeps the posted task copyable, which std::function requires.
    auto held =
        std::make_shared<ProgramRef>(handler, *this, method, ProgramRef::Listed::completion);
    const ControllerOptions::Values values =
        options ? options->values() : ControllerOptions::Values{};
    post([this, held, parent, values, method] {
        --pending_controllers_;
        auto* done = held->as<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>();
        HRESULT failure = S_OK;
        // Looked at when the task runs, so a browser that failed after the call still makes the
        // creation fail.
        if (config().failure == Config::Failure::controller || state_.gone)
            failure = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
        else if (!IsWindow(parent))
            failure = E_ABORT; // the window went while the controller was made
        if (FAILED(failure)) {
            record_completion(this, method, failure);
            done->Invoke(failure, nullptr);
            held->reset();
            // This creation may have been the last thing that held off the browser's end.
            end_browser_if_unused();
            return;
        }
        auto* controller = new Controller(*this, parent, values, user_data_folder_);
        // Listed before the handler runs, so a Close made inside it is weighed against the full
        // list.
        controllers_.push_back(controller);
        record_completion(this, method, S_OK);
        {
            Lent lent(controller);
            done->Invoke(S_OK, controller);
        }
        held->reset();
    });
    return S_OK;
}

HRESULT Environment::do_CreateCoreWebView2Controller(
    HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
    return create_controller(parent, nullptr, handler, "CreateCoreWebView2Controller");
}

HRESULT Environment::do_CreateCoreWebView2ControllerOptions(ICoreWebView2ControllerOptions** out) {
    auto* options = new ControllerOptions;
    options->belong_to(&state_, nullptr);
    return hand_out(options, static_cast<ICoreWebView2ControllerOptions*>(options), out);
}

HRESULT Environment::do_CreateCoreWebView2ControllerWithOptions(
    HWND parent, ICoreWebView2ControllerOptions* options,
    ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) {
    const ControllerOptions* ours = find<ControllerOptions>(options);
    // Null options are allowed and mean the defaults; an object of another implementation has no
    // values to read here.
    if (options && !ours) {
        log::write(log::error("foreign_controller_options"));
        return E_INVALIDARG;
    }
    if (ours)
        Call::note("options", ours->describe());
    return create_controller(parent, ours, handler, "CreateCoreWebView2ControllerWithOptions");
}

HRESULT Environment::do_CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason,
                                                  LPCWSTR headers,
                                                  ICoreWebView2WebResourceResponse** out) {
    // A null reason or null headers count as empty text.
    auto* response = new WebResourceResponse(content, status, reason ? reason : L"",
                                             parse_header_lines(headers ? headers : L""));
    response->belong_to(&state_, nullptr);
    return hand_out(response, static_cast<ICoreWebView2WebResourceResponse*>(response), out);
}

HRESULT Environment::do_get_BrowserVersionString(LPWSTR* version) {
    return copy_out(browser_version, version);
}

HRESULT Environment::do_get_UserDataFolder(LPWSTR* folder) {
    return copy_out(user_data_folder_, folder);
}

} // namespace standin
