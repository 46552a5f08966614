#include "shell/windows/web_view_host.hpp"

#include "platform/task_runner.hpp"
#include "platform/windows/utf16.hpp"
#include "shell/windows/environment_options.hpp"
#include "shell/windows/local_origin_route.hpp"
#include "shell/windows/main_window.hpp"
#include "shell/windows/web_message.hpp"

// windows.h comes first: the other system headers build on it.
// clang-format off
#include <windows.h>
#include <shlwapi.h>
// clang-format on

#include <cstdio>
#include <memory>

namespace quorvan::shell::webview2_backend {

using platform::windows::to_utf16;
using platform::windows::to_utf8;
namespace {

using EnvironmentCreated =
    ComCallback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                ICoreWebView2Environment*>;
using ControllerCreated = ComCallback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                      IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                      HRESULT, ICoreWebView2Controller*>;
using NewWindowRequested = ComCallback<ICoreWebView2NewWindowRequestedEventHandler,
                                       IID_ICoreWebView2NewWindowRequestedEventHandler,
                                       ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs*>;
using WindowCloseRequested =
    ComCallback<ICoreWebView2WindowCloseRequestedEventHandler,
                IID_ICoreWebView2WindowCloseRequestedEventHandler, ICoreWebView2*, IUnknown*>;
using WebMessageReceived = ComCallback<ICoreWebView2WebMessageReceivedEventHandler,
                                       IID_ICoreWebView2WebMessageReceivedEventHandler,
                                       ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs*>;
using WebResourceRequested =
    ComCallback<ICoreWebView2WebResourceRequestedEventHandler,
                IID_ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                ICoreWebView2WebResourceRequestedEventArgs*>;
using NavigationCompleted = ComCallback<ICoreWebView2NavigationCompletedEventHandler,
                                        IID_ICoreWebView2NavigationCompletedEventHandler,
                                        ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs*>;
using NavigationStarting = ComCallback<ICoreWebView2NavigationStartingEventHandler,
                                       IID_ICoreWebView2NavigationStartingEventHandler,
                                       ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs*>;
using ScriptAdded =
    ComCallback<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT,
                LPCWSTR>;
using ScriptExecuted =
    ComCallback<ICoreWebView2ExecuteScriptCompletedHandler,
                IID_ICoreWebView2ExecuteScriptCompletedHandler, HRESULT, LPCWSTR>;

// Runtime strings are the callee's to free with CoTaskMemFree.
std::string take_string(LPWSTR text) {
    std::string narrow = text ? to_utf8(text).value_or("") : std::string();
    CoTaskMemFree(text);
    return narrow;
}

std::string hresult_text(const char* what, HRESULT result) {
    char text[96];
    std::snprintf(text, sizeof text, "%s (HRESULT 0x%08lX)", what,
                  static_cast<unsigned long>(result));
    return text;
}

COREWEBVIEW2_COLOR to_color(Rgba c) {
    return {c.alpha, c.red, c.green, c.blue};
}

// The runtime takes its own reference to a handler; ours ends with the call.
template <typename Handler> ComPtr<Handler> own(Handler* handler) {
    return ComPtr<Handler>(handler);
}

} // namespace

WebViewHost::WebViewHost(MainWindow& window, Setup setup)
    : window_(window), setup_(std::move(setup)) {}

void WebViewHost::create() {
    ComPtr<ICoreWebView2EnvironmentOptions> options(make_environment_options(setup_.environment));
    const std::wstring folder = setup_.environment.user_data_folder.wstring();
    ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> done(
        EnvironmentCreated::make([this](HRESULT result, ICoreWebView2Environment* environment) {
            return on_environment(result, environment);
        }));
    const HRESULT started = setup_.loader->create_environment(
        nullptr, folder.empty() ? nullptr : folder.c_str(), options.get(), done.get());
    if (FAILED(started))
        setup_.failed(hresult_text("the WebView2 environment could not be created", started));
}

HRESULT WebViewHost::on_environment(HRESULT result, ICoreWebView2Environment* environment) {
    if (FAILED(result) || !environment) {
        setup_.failed(hresult_text("the WebView2 environment could not be created", result));
        return S_OK;
    }
    environment->AddRef();
    environment_ = ComPtr<ICoreWebView2Environment>(environment);
    LPWSTR version = nullptr;
    if (SUCCEEDED(environment_->get_BrowserVersionString(&version)))
        runtime_version_ = take_string(version);
    HWND host = window_.host();
    if (!host)
        return S_OK;

    ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> done(
        ControllerCreated::make([this](HRESULT created, ICoreWebView2Controller* controller) {
            return on_controller(created, controller);
        }));
    HRESULT started = E_FAIL;
    auto with_options =
        environment_.query<ICoreWebView2Environment10>(IID_ICoreWebView2Environment10);
    ComPtr<ICoreWebView2ControllerOptions> options;
    if (with_options &&
        SUCCEEDED(with_options->CreateCoreWebView2ControllerOptions(options.put())) && options) {
        options->put_IsInPrivateModeEnabled(FALSE);
        if (auto colour =
                options.query<ICoreWebView2ControllerOptions3>(IID_ICoreWebView2ControllerOptions3))
            colour->put_DefaultBackgroundColor(
                to_color(setup_.config->main_window().background_color));
        started =
            with_options->CreateCoreWebView2ControllerWithOptions(host, options.get(), done.get());
    } else {
        started = environment_->CreateCoreWebView2Controller(host, done.get());
    }
    if (FAILED(started))
        setup_.failed(hresult_text("the WebView2 controller could not be created", started));
    return S_OK;
}

HRESULT WebViewHost::on_controller(HRESULT result, ICoreWebView2Controller* controller) {
    if (FAILED(result) || !controller) {
        setup_.failed(hresult_text("the WebView2 controller could not be created", result));
        return S_OK;
    }
    controller->AddRef();
    controller_ = ComPtr<ICoreWebView2Controller>(controller);
    controller_->get_CoreWebView2(view_.put());
    if (!view_) {
        setup_.failed("the WebView2 controller holds no web view");
        return S_OK;
    }

    apply_settings();
    register_events();

    window_.on_host_resized(
        [controller = controller_](RECT bounds) { controller->put_Bounds(bounds); });
    if (HWND host = window_.host()) {
        RECT bounds;
        GetClientRect(host, &bounds);
        controller_->put_Bounds(bounds);
    }

    const std::string start = std::string(local_origin) + "/" + setup_.config->main_window().url;
    view_->Navigate(to_utf16(start).c_str());
    controller_->put_IsVisible(TRUE);
    controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);

    // Nothing dragged in from outside reaches the page or navigates the view.
    if (auto drops = controller_.query<ICoreWebView2Controller4>(IID_ICoreWebView2Controller4))
        drops->put_AllowExternalDrop(FALSE);
    return S_OK;
}

void WebViewHost::apply_settings() {
    const WindowSettings& window = setup_.config->main_window();
    if (auto colour = controller_.query<ICoreWebView2Controller2>(IID_ICoreWebView2Controller2))
        colour->put_DefaultBackgroundColor(to_color(window.background_color));
    if (auto with_profile = view_.query<ICoreWebView2_13>(IID_ICoreWebView2_13)) {
        ComPtr<ICoreWebView2Profile> profile;
        if (SUCCEEDED(with_profile->get_Profile(profile.put())) && profile)
            profile->put_PreferredColorScheme(window.theme == WindowTheme::dark
                                                  ? COREWEBVIEW2_PREFERRED_COLOR_SCHEME_DARK
                                                  : COREWEBVIEW2_PREFERRED_COLOR_SCHEME_LIGHT);
    }

    ComPtr<ICoreWebView2Settings> settings;
    if (FAILED(view_->get_Settings(settings.put())) || !settings)
        return;
    settings->put_IsStatusBarEnabled(FALSE);
    settings->put_AreDefaultContextMenusEnabled(TRUE);
    settings->put_AreDevToolsEnabled(FALSE);
    settings->put_IsZoomControlEnabled(window.zoom_hotkeys_enabled);
    settings->put_IsScriptEnabled(!window.javascript_disabled);
    settings->put_IsWebMessageEnabled(TRUE);
    if (auto keys = settings.query<ICoreWebView2Settings3>(IID_ICoreWebView2Settings3))
        keys->put_AreBrowserAcceleratorKeysEnabled(TRUE);
    if (auto autofill = settings.query<ICoreWebView2Settings4>(IID_ICoreWebView2Settings4))
        autofill->put_IsGeneralAutofillEnabled(window.general_autofill_enabled);
    if (auto pinch = settings.query<ICoreWebView2Settings5>(IID_ICoreWebView2Settings5))
        pinch->put_IsPinchZoomEnabled(window.zoom_hotkeys_enabled);
    if (auto swipe = settings.query<ICoreWebView2Settings6>(IID_ICoreWebView2Settings6))
        swipe->put_IsSwipeNavigationEnabled(FALSE);
    if (auto regions = settings.query<ICoreWebView2Settings9>(IID_ICoreWebView2Settings9))
        regions->put_IsNonClientRegionSupportEnabled(TRUE);
    if (window.user_agent)
        if (auto agent = settings.query<ICoreWebView2Settings2>(IID_ICoreWebView2Settings2))
            agent->put_UserAgent(to_utf16(*window.user_agent).c_str());
}

void WebViewHost::register_events() {
    EventRegistrationToken token{};

    // No window ever opens: the request is handled and gets none.
    view_->add_NewWindowRequested(
        own(NewWindowRequested::make([](ICoreWebView2*,
                                        ICoreWebView2NewWindowRequestedEventArgs* args) {
            args->put_Handled(TRUE);
            return S_OK;
        })).get(),
        &token);

    // window.close() takes the web view away; the main window stays.
    view_->add_WindowCloseRequested(
        own(WindowCloseRequested::make([this](ICoreWebView2*, IUnknown*) {
            if (controller_)
                controller_->Close();
            window_.destroy_host();
            return S_OK;
        })).get(),
        &token);

    view_->add_WebMessageReceived(
        own(WebMessageReceived::make([this](ICoreWebView2* sender,
                                            ICoreWebView2WebMessageReceivedEventArgs* args) {
            LPWSTR source = nullptr, message = nullptr;
            args->get_Source(&source);
            args->get_WebMessageAsJson(&message);
            std::string source_uri = take_string(source);
            std::string message_json = take_string(message);
            if (auto reply =
                    answer_web_message(*setup_.config, runtime_version_, source_uri, message_json))
                sender->PostWebMessageAsJson(to_utf16(*reply).c_str());
            return S_OK;
        })).get(),
        &token);

    const std::wstring filter(local_origin_filter);
    view_->AddWebResourceRequestedFilter(filter.c_str(), COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    view_->add_WebResourceRequested(
        own(WebResourceRequested::make([this](ICoreWebView2*,
                                              ICoreWebView2WebResourceRequestedEventArgs* args) {
            answer_local_request(args);
            return S_OK;
        })).get(),
        &token);

    view_->add_NavigationStarting(
        own(NavigationStarting::make([this](ICoreWebView2*,
                                            ICoreWebView2NavigationStartingEventArgs* args) {
            LPWSTR uri = nullptr;
            if (SUCCEEDED(args->get_Uri(&uri)) && setup_.navigation_starting)
                setup_.navigation_starting(take_string(uri));
            else
                CoTaskMemFree(uri);
            return S_OK;
        })).get(),
        &token);

    view_->add_NavigationCompleted(
        own(NavigationCompleted::make([this](ICoreWebView2*,
                                             ICoreWebView2NavigationCompletedEventArgs*) {
            if (!first_page_reported_) {
                first_page_reported_ = true;
                if (setup_.first_page_done)
                    setup_.first_page_done();
            }
            return S_OK;
        })).get(),
        &token);

    for (const std::string& script : setup_.page_scripts)
        view_->AddScriptToExecuteOnDocumentCreated(
            to_utf16(script).c_str(),
            ComPtr<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
                ScriptAdded::make({}))
                .get());
}

// Decoding runs on a worker; the answer is built on the window thread, where
// the runtime's objects live and are released.
void WebViewHost::answer_local_request(ICoreWebView2WebResourceRequestedEventArgs* args) {
    ComPtr<ICoreWebView2WebResourceRequest> request;
    LPWSTR uri_text = nullptr;
    if (FAILED(args->get_Request(request.put())) || !request || FAILED(request->get_Uri(&uri_text)))
        return;
    std::string uri = take_string(uri_text);
    ComPtr<ICoreWebView2Deferral> deferral;
    if (FAILED(args->GetDeferral(deferral.put())) || !deferral)
        return;

    struct Pending {
        ComPtr<ICoreWebView2WebResourceRequestedEventArgs> args;
        ComPtr<ICoreWebView2Deferral> deferral;
        ComPtr<ICoreWebView2Environment> environment;
        std::optional<LocalResponse> answer;
    };
    args->AddRef();
    auto* pending = new Pending{ComPtr<ICoreWebView2WebResourceRequestedEventArgs>(args),
                                std::move(deferral), environment_, std::nullopt};
    const BuiltinAssets* assets = setup_.config->content;
    const WindowThread* thread = setup_.window_thread;
    TaskRunner::shared().spawn([assets, thread, uri = std::move(uri), pending] {
        pending->answer = webview2_backend::answer_local_request(*assets, uri);
        // When the loop has ended the request is left behind with the process.
        thread->post([pending] {
            std::unique_ptr<Pending> done(pending);
            if (done->answer) {
                const LocalResponse& response = *done->answer;
                IStream* body = SHCreateMemStream(response.body.data(),
                                                  static_cast<UINT>(response.body.size()));
                ComPtr<ICoreWebView2WebResourceResponse> made;
                done->environment->CreateWebResourceResponse(
                    body, response.status, to_utf16(response_reason(response.status)).c_str(),
                    to_utf16(response_header_lines(response)).c_str(), made.put());
                if (body)
                    body->Release();
                if (made)
                    done->args->put_Response(made.get());
            }
            done->deferral->Complete();
        });
    });
}

void WebViewHost::execute_script(const std::string& script) {
    if (!view_ || !window_.host())
        return;
    ComPtr<ICoreWebView2ExecuteScriptCompletedHandler> ignore(ScriptExecuted::make({}));
    view_->ExecuteScript(to_utf16(script).c_str(), ignore.get());
}

} // namespace quorvan::shell::webview2_backend
