/*
 * Builds a WebView2 view inside the main window and keeps it going through page traffic, crashes
 * and closing. Set-up is a chain of callbacks: create() asks for an environment, on_environment()
 * asks it for a controller, and on_controller() applies settings, registers events and only then
 * navigates. Web messages and requests for the local origin are decided on worker tasks, and their
 * answers are posted back to the window thread, where the runtime's objects are used. Callbacks
 * and posted steps reach the host through a shared lifeline whose pointer is cleared on closing,
 * so late ones do nothing. fail(), close() and recover_browser() all let go of the runtime through
 * release_runtime().
 */
#include "shell/windows/web_view_host.hpp"

#include "platform/task_runner.hpp"
#include "platform/windows/utf16.hpp"
#include "shell/download_name.hpp"
#include "shell/framed_permission.hpp"
#include "shell/windows/environment_options.hpp"
#include "shell/windows/hresult_text.hpp"
#include "shell/windows/local_origin_route.hpp"
#include "shell/windows/main_window.hpp"
#include "shell/windows/web_message.hpp"

// windows.h comes first: the other system headers build on it.
// clang-format off
#include <windows.h>
#include <shlwapi.h>
// clang-format on

#include <utility>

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
using FrameWebMessageReceived =
    ComCallback<ICoreWebView2FrameWebMessageReceivedEventHandler,
                IID_ICoreWebView2FrameWebMessageReceivedEventHandler, ICoreWebView2Frame*,
                ICoreWebView2WebMessageReceivedEventArgs*>;
using FrameCreated =
    ComCallback<ICoreWebView2FrameCreatedEventHandler, IID_ICoreWebView2FrameCreatedEventHandler,
                ICoreWebView2*, ICoreWebView2FrameCreatedEventArgs*>;
using FrameDestroyed =
    ComCallback<ICoreWebView2FrameDestroyedEventHandler,
                IID_ICoreWebView2FrameDestroyedEventHandler, ICoreWebView2Frame*, IUnknown*>;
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
using SourceChanged =
    ComCallback<ICoreWebView2SourceChangedEventHandler, IID_ICoreWebView2SourceChangedEventHandler,
                ICoreWebView2*, ICoreWebView2SourceChangedEventArgs*>;
using DomContentLoaded = ComCallback<ICoreWebView2DOMContentLoadedEventHandler,
                                     IID_ICoreWebView2DOMContentLoadedEventHandler, ICoreWebView2*,
                                     ICoreWebView2DOMContentLoadedEventArgs*>;
using ProcessFailed =
    ComCallback<ICoreWebView2ProcessFailedEventHandler, IID_ICoreWebView2ProcessFailedEventHandler,
                ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs*>;
using PermissionRequested = ComCallback<ICoreWebView2PermissionRequestedEventHandler,
                                        IID_ICoreWebView2PermissionRequestedEventHandler,
                                        ICoreWebView2*, ICoreWebView2PermissionRequestedEventArgs*>;
using DownloadStarting = ComCallback<ICoreWebView2DownloadStartingEventHandler,
                                     IID_ICoreWebView2DownloadStartingEventHandler, ICoreWebView2*,
                                     ICoreWebView2DownloadStartingEventArgs*>;
using ScriptAdded =
    ComCallback<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
                IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT,
                LPCWSTR>;
using ScriptExecuted =
    ComCallback<ICoreWebView2ExecuteScriptCompletedHandler,
                IID_ICoreWebView2ExecuteScriptCompletedHandler, HRESULT, LPCWSTR>;

// A browser or page process that keeps dying would otherwise be brought back
// for ever; after this many the runtime's own error page stays.
constexpr int recovery_limit = 3;

// Runtime strings are the callee's to free with CoTaskMemFree.
std::string take_string(LPWSTR text) {
    // Null and text that cannot be converted both come back as an empty string. The pointer is
    // freed here in either case, so the caller must not touch it again; CoTaskMemFree accepts
    // null.
    std::string narrow = text ? to_utf8(text).value_or("") : std::string();
    CoTaskMemFree(text);
    return narrow;
}

// An unpaired surrogate becomes U+FFFD, so a broken name is still cleaned
// rather than lost whole.
std::wstring well_formed(std::wstring text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        // The units D83D DE00 form a pair and stay as they are, while D83D followed by "a" becomes
        // FFFD and "a". The bounds check on i + 1 makes a high half at the very end count as
        // unpaired.
        const bool high = text[i] >= 0xD800 && text[i] <= 0xDBFF;
        const bool low_next = i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF;
        // The extra step passes over the low half of a good pair; without it the next round would
        // see that half alone and replace it.
        if (high && low_next)
            ++i;
        else if (text[i] >= 0xD800 && text[i] <= 0xDFFF)
            text[i] = 0xFFFD;
    }
    return text;
}

// The file name the runtime proposes comes from the page; it is cleaned as
// on every platform, so that the runtime's download list shows what the file
// is. The folder stays the runtime's. A download whose name cannot be read or
// replaced does not go on under it.
void clean_result_file_path(ICoreWebView2DownloadStartingEventArgs* args) {
    // Starts as null so that the failure path can free it whether or not the call filled it in.
    LPWSTR given = nullptr;
    if (FAILED(args->get_ResultFilePath(&given)) || !given) {
        CoTaskMemFree(given);
        args->put_Cancel(TRUE);
        return;
    }
    const std::wstring path(given);
    CoTaskMemFree(given);
    // For C:\dl\a.txt the last separator is at index 5, so cut is 6 and the name is a.txt. With no
    // separator find_last_of returns npos, and adding one wraps it round to 0.
    const std::size_t cut = path.find_last_of(L"\\/") + 1; // 0 when there is no folder
    const std::wstring name = path.substr(cut);
    const std::wstring cleaned =
        to_utf16(clean_download_name(to_utf8(well_formed(name)).value_or("")));
    // A name that cleaning leaves alone needs no call. Otherwise the cleaned name goes back behind
    // the same folder, and a path the runtime refuses cancels the download.
    if (cleaned != name &&
        FAILED(args->put_ResultFilePath((path.substr(0, cut) + cleaned).c_str())))
        args->put_Cancel(TRUE);
}

COREWEBVIEW2_COLOR to_color(Rgba c) {
    // The runtime's colour structure begins with alpha, so the order here matters: the values are
    // matched by position, not by name.
    return {c.alpha, c.red, c.green, c.blue};
}

} // namespace

// The lifeline is created together with the host and copied into each handler, so it can outlive
// the host while its pointer to it is cleared.
WebViewHost::WebViewHost(MainWindow& window, Setup setup)
    : window_(window), setup_(std::move(setup)), lifeline_(std::make_shared<Lifeline>(this)) {}

// Closing a second time does no harm: the runtime pointers and the pending lists are empty by
// then, and close() just returns 0.
WebViewHost::~WebViewHost() {
    close();
}

// Ends the web view for good and reports why, at most once: closed_ is set before anything is
// released, and a later failure returns at the first check. The callback comes last, when the
// runtime's objects are already gone.
void WebViewHost::fail(std::string description) {
    if (closed_)
        return;
    closed_ = true;
    release_runtime();
    if (setup_.failed)
        setup_.failed(std::move(description));
}

// Starts the set-up, both the first time and again from recover_browser(). The result arrives
// later in on_environment(); only a call that cannot even be started is reported from here.
void WebViewHost::create() {
    ComPtr<ICoreWebView2EnvironmentOptions> options(make_environment_options(setup_.environment));
    const std::wstring folder = setup_.environment.user_data_folder.wstring();
    // Handlers outlive this object in the runtime's hands: they reach it
    // through the lifeline, which is cut when it closes.
    ComPtr<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> done(
        EnvironmentCreated::make(
            [life = lifeline_](HRESULT result, ICoreWebView2Environment* environment) {
                return life->host ? life->host->on_environment(result, environment) : S_OK;
            }));
    // An empty folder is passed as null, which leaves the choice of the profile folder to the
    // runtime.
    const HRESULT started = setup_.loader->create_environment(
        nullptr, folder.empty() ? nullptr : folder.c_str(), options.get(), done.get());
    if (FAILED(started))
        fail(hresult_text("the WebView2 environment could not be created", started));
}

// Second step of the set-up: keeps the environment and asks it for a controller in the host
// window. It returns S_OK even on failure, because fail() has already carried the error to the
// application.
HRESULT WebViewHost::on_environment(HRESULT result, ICoreWebView2Environment* environment) {
    // The host may have closed while the runtime was still working; keeping the environment now
    // would hold on to something release_runtime() has already run for.
    if (closed_)
        return S_OK;
    // A success code with a null pointer counts as a failure too, and E_POINTER then stands in so
    // that the message does not carry a success code.
    if (FAILED(result) || !environment) {
        fail(hresult_text("the WebView2 environment could not be created",
                          FAILED(result) ? result : E_POINTER));
        return S_OK;
    }
    // The argument is only lent for the length of the callback. The added reference is the one the
    // ComPtr takes over and later releases.
    environment->AddRef();
    environment_ = ComPtr<ICoreWebView2Environment>(environment);
    LPWSTR version = nullptr;
    if (SUCCEEDED(environment_->get_BrowserVersionString(&version)))
        runtime_version_ = take_string(version);
    // The host window can be gone by the time the runtime calls back. There is then nothing to put
    // a view in, and set-up stops without reporting a failure.
    HWND host = window_.host();
    if (!host)
        return S_OK;

    // One completion handler serves both ways of creating the controller below.
    ComPtr<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> done(ControllerCreated::make(
        [life = lifeline_](HRESULT created, ICoreWebView2Controller* controller) {
            return life->host ? life->host->on_controller(created, controller) : S_OK;
        }));
    HRESULT started = E_FAIL;
    auto with_options =
        environment_.query<ICoreWebView2Environment10>(IID_ICoreWebView2Environment10);
    ComPtr<ICoreWebView2ControllerOptions> options;
    // Runtimes with the newer environment interface take options at creation; if the interface or
    // the options object is not to be had, the plain call is used instead.
    if (with_options &&
        SUCCEEDED(with_options->CreateCoreWebView2ControllerOptions(options.put())) && options) {
        options->put_IsInPrivateModeEnabled(FALSE);
        // Giving the background colour at creation means the view has it from the start.
        // apply_settings() sets it once more on the controller, which also covers runtimes without
        // this options interface.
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
        fail(hresult_text("the WebView2 controller could not be created", started));
    return S_OK;
}

// Last step of the set-up, run again for each new browser process. Settings and events come before
// Navigate, because the very first page is a request to the local origin that the handlers
// registered here must answer.
HRESULT WebViewHost::on_controller(HRESULT result, ICoreWebView2Controller* controller) {
    if (closed_)
        return S_OK;
    if (FAILED(result) || !controller) {
        fail(hresult_text("the WebView2 controller could not be created",
                          FAILED(result) ? result : E_POINTER));
        return S_OK;
    }
    // As with the environment, the pointer is borrowed and needs a reference of its own before the
    // ComPtr takes it over.
    controller->AddRef();
    controller_ = ComPtr<ICoreWebView2Controller>(controller);
    if (HRESULT got = controller_->get_CoreWebView2(view_.put()); FAILED(got) || !view_) {
        fail(hresult_text("the WebView2 controller holds no web view",
                          FAILED(got) ? got : E_POINTER));
        return S_OK;
    }

    apply_settings();
    // Handlers already added when a later one fails are not removed one by one; fail() closes the
    // whole controller.
    if (HRESULT registered = register_events(); FAILED(registered)) {
        fail(hresult_text("the web view's events could not be registered", registered));
        return S_OK;
    }

    // Replaced by an empty callback in release_runtime(). The controller is checked as well as the
    // host, since it is null between the loss of a browser and the next controller.
    window_.on_host_resized([life = lifeline_](RECT bounds) {
        if (life->host && life->host->controller_)
            life->host->controller_->put_Bounds(bounds);
    });
    // The bounds are set once by hand, so the view fills the host without waiting for a resize.
    if (HWND host = window_.host()) {
        RECT bounds;
        GetClientRect(host, &bounds);
        controller_->put_Bounds(bounds);
    }

    // After a browser process was lost the page the user had comes back;
    // otherwise the start page.
    const std::string start =
        last_page_.empty() ? std::string(local_origin) + "/" + setup_.config->main_window().url
                           : last_page_;
    // A main window url of index.html gives the local origin followed by /index.html. Success only
    // means that the navigation was started; how the load ends is heard through
    // NavigationCompleted.
    if (HRESULT navigated = view_->Navigate(to_utf16(start).c_str()); FAILED(navigated)) {
        fail(hresult_text("the start page could not be opened", navigated));
        return S_OK;
    }
    controller_->put_IsVisible(TRUE);
    controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);

    // Nothing dragged in from outside reaches the page or navigates the view.
    if (auto drops = controller_.query<ICoreWebView2Controller4>(IID_ICoreWebView2Controller4))
        drops->put_AllowExternalDrop(FALSE);

    // The flag outlives a recovery, so start_page_loading runs for the first controller only and
    // not each time a browser is brought back.
    if (!start_page_started_) {
        start_page_started_ = true;
        if (setup_.start_page_loading)
            setup_.start_page_loading();
    }
    return S_OK;
}

// Applies the window's configuration to the new view. Many settings live on later interfaces that
// an older runtime may lack: the query then gives null and that setting is passed over. Nothing
// here fails the set-up.
void WebViewHost::apply_settings() {
    const WindowSettings& window = setup_.config->main_window();
    if (auto colour = controller_.query<ICoreWebView2Controller2>(IID_ICoreWebView2Controller2))
        colour->put_DefaultBackgroundColor(to_color(window.background_color));
    // The colour scheme belongs to the profile rather than to the view. It is what pages see as
    // prefers-color-scheme, and any theme other than dark gives light.
    if (auto with_profile = view_.query<ICoreWebView2_13>(IID_ICoreWebView2_13)) {
        ComPtr<ICoreWebView2Profile> profile;
        if (SUCCEEDED(with_profile->get_Profile(profile.put())) && profile)
            profile->put_PreferredColorScheme(window.theme == WindowTheme::dark
                                                  ? COREWEBVIEW2_PREFERRED_COLOR_SCHEME_DARK
                                                  : COREWEBVIEW2_PREFERRED_COLOR_SCHEME_LIGHT);
    }

    ComPtr<ICoreWebView2Settings> settings;
    // Without the settings object the runtime's defaults stay in force and the set-up goes on.
    if (FAILED(view_->get_Settings(settings.put())) || !settings)
        return;
    settings->put_IsStatusBarEnabled(FALSE);
    settings->put_AreDefaultContextMenusEnabled(TRUE);
    settings->put_AreDevToolsEnabled(FALSE);
    // The same configuration value also governs pinch zoom below, so the two ways of zooming are
    // switched together.
    settings->put_IsZoomControlEnabled(window.zoom_hotkeys_enabled);
    settings->put_IsScriptEnabled(!window.javascript_disabled);
    // The command bridge needs this: with web messages off, on_web_message() would not be called
    // and pages would get no replies.
    settings->put_IsWebMessageEnabled(TRUE);
    if (auto keys = settings.query<ICoreWebView2Settings3>(IID_ICoreWebView2Settings3))
        keys->put_AreBrowserAcceleratorKeysEnabled(TRUE);
    if (auto autofill = settings.query<ICoreWebView2Settings4>(IID_ICoreWebView2Settings4))
        autofill->put_IsGeneralAutofillEnabled(window.general_autofill_enabled);
    if (auto pinch = settings.query<ICoreWebView2Settings5>(IID_ICoreWebView2Settings5))
        pinch->put_IsPinchZoomEnabled(window.zoom_hotkeys_enabled);
    if (auto swipe = settings.query<ICoreWebView2Settings6>(IID_ICoreWebView2Settings6))
        swipe->put_IsSwipeNavigationEnabled(FALSE);
    // Lets parts of the page styled with app-region: drag act like a title bar.
    if (auto regions = settings.query<ICoreWebView2Settings9>(IID_ICoreWebView2Settings9))
        regions->put_IsNonClientRegionSupportEnabled(TRUE);
    // When no user agent is configured the runtime keeps its own.
    if (window.user_agent)
        if (auto agent = settings.query<ICoreWebView2Settings2>(IID_ICoreWebView2Settings2))
            agent->put_UserAgent(to_utf16(*window.user_agent).c_str());
}

// Adds a handler of the event `add` names on `source`. The runtime keeps the
// handler as long as it likes, so it reaches the host through the lifeline
// and does nothing once the host has closed.
template <typename Callback, typename Source, typename Adder, typename Handle>
HRESULT WebViewHost::subscribe(Source* source, Adder add, Handle handle) {
    // The token that could remove the handler is dropped, so a handler stays registered as long as
    // its source lives. Clearing the lifeline is what silences it.
    EventRegistrationToken token{};
    ComPtr handler(Callback::make([life = lifeline_, handle](auto*... args) {
        // The handler always reports S_OK to the runtime, so whatever `handle` meets it must deal
        // with itself.
        if (WebViewHost* host = life->host)
            handle(*host, args...);
        return S_OK;
    }));
    // `add` is a pointer to the interface's add method, which lets one template serve views, their
    // later interfaces and frames alike.
    return (source->*add)(handler.get(), &token);
}

// The handlers the program cannot do without (the local origin above all:
// without it, requests for it would go to whatever listens on the machine's
// port 80) fail the set-up.
HRESULT WebViewHost::register_events() {
    ICoreWebView2* view = view_.get();
    // Each step runs only if every one before it succeeded.
    HRESULT result = S_OK;
    // After the first failure the remaining steps are skipped and result keeps that first error,
    // which on_controller() puts into the failure message.
    auto then = [&result](auto step) {
        if (SUCCEEDED(result))
            result = step();
    };

    // No window ever opens: the request is handled and gets none.
    then([&] {
        return subscribe<NewWindowRequested>(
            view, &ICoreWebView2::add_NewWindowRequested,
            [](WebViewHost&, ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
                args->put_Handled(TRUE);
            });
    });
    // window.close() takes the web view away; the main window stays. Not
    // inside the runtime's own event: the controller is closed from the loop.
    then([&] {
        return subscribe<WindowCloseRequested>(view, &ICoreWebView2::add_WindowCloseRequested,
                                               [](WebViewHost& host, ICoreWebView2*, IUnknown*) {
                                                   // The posted step carries the lifeline instead of
                                                   // the host, because the host may be closed or
                                                   // destroyed before the loop gets to it.
                                                   host.setup_.window_thread->post(
                                                       [life = host.lifeline_] {
                                                           if (WebViewHost* open = life->host) {
                                                               // The controller is closed before the window it sits
                                                               // in is destroyed. close() clears the lifeline but
                                                               // does not destroy the host, so `open` is still
                                                               // valid for the next line.
                                                               open->close();
                                                               open->window_.destroy_host();
                                                           }
                                                       });
                                               });
    });
    then([&] {
        return subscribe<WebMessageReceived>(
            view, &ICoreWebView2::add_WebMessageReceived,
            [](WebViewHost& host, ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
                // Frame number 0 stands for the view's top-level document; child frames carry the
                // numbers given out in on_frame_created().
                host.on_web_message(0, args);
            });
    });
    then([&] {
        return subscribe<PermissionRequested>(view, &ICoreWebView2::add_PermissionRequested,
                                              [](WebViewHost& host, ICoreWebView2* sender,
                                                 ICoreWebView2PermissionRequestedEventArgs* args) {
                                                  host.on_permission_requested(sender, args);
                                              });
    });
    // Frames post to a channel of their own; they are answered, and refused.
    if (auto with_frames = view_.query<ICoreWebView2_4>(IID_ICoreWebView2_4))
        then([&] {
            // A runtime without this interface skips the step and still starts. Where the
            // interface exists, a failed registration fails the set-up like the others.
            return subscribe<FrameCreated>(
                with_frames.get(), &ICoreWebView2_4::add_FrameCreated,
                [](WebViewHost& host, ICoreWebView2*, ICoreWebView2FrameCreatedEventArgs* args) {
                    ComPtr<ICoreWebView2Frame> frame;
                    if (SUCCEEDED(args->get_Frame(frame.put())) && frame)
                        host.on_frame_created(frame.get());
                });
        });
    if (auto with_downloads = view_.query<ICoreWebView2_4>(IID_ICoreWebView2_4))
        then([&] {
            return subscribe<DownloadStarting>(
                with_downloads.get(), &ICoreWebView2_4::add_DownloadStarting,
                [](WebViewHost&, ICoreWebView2*, ICoreWebView2DownloadStartingEventArgs* args) {
                    clean_result_file_path(args);
                });
        });

    then([&] {
        // The runtime raises WebResourceRequested only for addresses that match a filter, so
        // without this line the handler below would never run. The context covers documents,
        // scripts, images and the rest alike.
        return view->AddWebResourceRequestedFilter(std::wstring(local_origin_filter).c_str(),
                                                   COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    });
    then([&] {
        return subscribe<WebResourceRequested>(
            view, &ICoreWebView2::add_WebResourceRequested,
            [](WebViewHost& host, ICoreWebView2*,
               ICoreWebView2WebResourceRequestedEventArgs* args) {
                host.request_local_resource(args);
            });
    });
    then([&] {
        return subscribe<NavigationStarting>(
            view, &ICoreWebView2::add_NavigationStarting,
            [](WebViewHost& host, ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
                LPWSTR uri = nullptr;
                // Each path frees the string exactly once: take_string() does so when there is a
                // callback to tell, and the other branch does so when the call failed or nobody
                // listens.
                if (SUCCEEDED(args->get_Uri(&uri)) && host.setup_.navigation_starting)
                    host.setup_.navigation_starting(take_string(uri));
                else
                    CoTaskMemFree(uri);
            });
    });
    then([&] {
        return subscribe<SourceChanged>(
            view, &ICoreWebView2::add_SourceChanged,
            [](WebViewHost& host, ICoreWebView2* sender, ICoreWebView2SourceChangedEventArgs*) {
                // The address is kept up to date so that on_controller() can return to it after a
                // browser process is lost. SourceChanged also comes for moves within a document,
                // such as a new fragment, so those are restored too.
                LPWSTR uri = nullptr;
                if (SUCCEEDED(sender->get_Source(&uri)))
                    host.last_page_ = take_string(uri);
                else
                    CoTaskMemFree(uri);
            });
    });
    // The start page's hooks exist once its document is parsed; a load that
    // ends without one (it failed) lets the held scripts go all the same.
    if (auto with_dom = view_.query<ICoreWebView2_2>(IID_ICoreWebView2_2))
        then([&] {
            return subscribe<DomContentLoaded>(
                with_dom.get(), &ICoreWebView2_2::add_DOMContentLoaded,
                [](WebViewHost& host, ICoreWebView2*, ICoreWebView2DOMContentLoadedEventArgs*) {
                    host.start_page_ready();
                });
        });
    then([&] {
        return subscribe<NavigationCompleted>(
            view, &ICoreWebView2::add_NavigationCompleted,
            [](WebViewHost& host, ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs*) {
                // Runs for failed loads as well as good ones. Whichever of this event and
                // DOMContentLoaded comes first does the work, and start_page_ready() ignores later
                // calls.
                host.start_page_ready();
            });
    });
    then([&] {
        return subscribe<ProcessFailed>(
            view, &ICoreWebView2::add_ProcessFailed,
            [](WebViewHost& host, ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
                COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
                // A failure whose kind cannot be read is left alone.
                if (SUCCEEDED(args->get_ProcessFailedKind(&kind)))
                    host.on_process_failed(kind);
            });
    });

    // The scripts are read and not moved out, because a recovered browser gets a new view that
    // needs them registered again.
    for (const std::string& script : setup_.page_scripts)
        then([&] {
            // Only a call that is refused at once stops the set-up; the completion handler is made
            // with an empty function, so its result is not used.
            return view->AddScriptToExecuteOnDocumentCreated(
                to_utf16(script).c_str(),
                ComPtr<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>(
                    ScriptAdded::make({}))
                    .get());
        });
    return result;
}

void WebViewHost::on_frame_created(ICoreWebView2Frame* frame) {
    // The frame is only lent to the event; this reference is the one `held` owns.
    frame->AddRef();
    ComPtr<ICoreWebView2Frame> held(frame);
    // Without this interface a frame can neither post to the host nor be answered, so it is not
    // tracked at all.
    auto with_messages = held.query<ICoreWebView2Frame2>(IID_ICoreWebView2Frame2);
    if (!with_messages)
        return;
    // The number must not be 0, which means the top-level document. The map keeps the frame alive,
    // so a reply can still find it once the worker is done.
    const std::uint64_t id = ++next_frame_;
    frames_.emplace(id, held);
    // The results of both subscriptions are ignored on purpose of scope: they concern one frame,
    // and the view carries on either way.
    subscribe<FrameWebMessageReceived>(
        with_messages.get(), &ICoreWebView2Frame2::add_WebMessageReceived,
        [id](WebViewHost& host, ICoreWebView2Frame*,
             ICoreWebView2WebMessageReceivedEventArgs* args) { host.on_web_message(id, args); });
    // Once the frame is erased, a reply still on its way finds no entry in post_reply() and is
    // dropped.
    subscribe<FrameDestroyed>(
        frame, &ICoreWebView2Frame::add_Destroyed,
        [id](WebViewHost& host, ICoreWebView2Frame*, IUnknown*) { host.frames_.erase(id); });
}

// Requests from the page's own origin go on to the runtime's prompt; a frame
// of another site, or a clipboard read nobody clicked for, is refused here.
void WebViewHost::on_permission_requested(ICoreWebView2* sender,
                                          ICoreWebView2PermissionRequestedEventArgs* args) {
    LPWSTR top = nullptr, requester = nullptr;
    COREWEBVIEW2_PERMISSION_KIND kind = COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION;
    BOOL user_initiated = FALSE;
    // The calls stop at the first one that fails, leaving later values at their defaults. `read`
    // is then false and the request is denied without being judged.
    const bool read = SUCCEEDED(sender->get_Source(&top)) && SUCCEEDED(args->get_Uri(&requester)) &&
                      SUCCEEDED(args->get_PermissionKind(&kind)) &&
                      SUCCEEDED(args->get_IsUserInitiated(&user_initiated));
    // Both strings are taken before the decision, so they are freed however far the calls above
    // got; one that was never filled is null and becomes empty.
    const std::string top_uri = take_string(top);
    const std::string requester_uri = take_string(requester);
    // When the judgement is not to refuse, the state is left untouched and the runtime decides as
    // it normally would.
    if (!read || judge_framed_permission(top_uri, requester_uri,
                                         kind == COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ,
                                         user_initiated) == FramedPermission::refuse)
        args->put_State(COREWEBVIEW2_PERMISSION_STATE_DENY);
}

// The call is decided on a worker: opening an address starts another program
// and may bring up the system's own dialog, which must neither stall this
// window nor run inside the runtime's event. The answer is posted from here.
void WebViewHost::on_web_message(std::uint64_t frame,
                                 ICoreWebView2WebMessageReceivedEventArgs* args) {
    // Both start as null because either call may fail, and the failure path frees both.
    LPWSTR source = nullptr, message = nullptr;
    if (FAILED(args->get_Source(&source)) || FAILED(args->get_WebMessageAsJson(&message))) {
        CoTaskMemFree(source);
        CoTaskMemFree(message);
        return;
    }
    // The worker uses these plain pointers without the host, so what they point to must outlive
    // the task.
    const AppConfig* config = setup_.config;
    const WindowThread* thread = setup_.window_thread;
    // Everything the worker needs is copied in, since the event arguments are not kept and
    // runtime_version_ may change with a new environment. The worker carries the lifeline but must
    // not look through it: its pointer changes on the window thread, so only the posted step reads
    // it.
    TaskRunner::shared().spawn([config, thread, life = lifeline_, frame, version = runtime_version_,
                                source = take_string(source), message = take_string(message)] {
        auto reply = answer_web_message(
            *config, version, frame == 0 ? SenderFrame::top : SenderFrame::child, source, message);
        // A message that gets no answer ends here, with nothing posted to the window thread.
        if (reply)
            thread->post([life, frame, reply = std::move(*reply)] {
                if (life->host)
                    life->host->post_reply(frame, reply);
            });
    });
}

void WebViewHost::post_reply(std::uint64_t frame, const std::string& reply) {
    const std::wstring json = to_utf16(reply);
    if (frame == 0) {
        // The view may have been let go while the worker was deciding; the reply is then dropped.
        if (view_)
            view_->PostWebMessageAsJson(json.c_str());
        return;
    }
    if (auto found = frames_.find(frame); found != frames_.end())
        if (auto with_messages = found->second.query<ICoreWebView2Frame2>(IID_ICoreWebView2Frame2))
            with_messages->PostWebMessageAsJson(json.c_str());
}

void WebViewHost::on_process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
    // Frames' own processes, the GPU and helpers come back by themselves.
    const bool browser = kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED;
    const bool page = kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED;
    // Both kinds of failure share one count, which is not lowered after a recovery that works.
    // Counting from 0 with a limit of 3, the first three failures are recovered and the fourth
    // returns here.
    if ((!browser && !page) || recoveries_ >= recovery_limit)
        return;
    ++recoveries_;
    // Recovery closes the controller, which must not happen inside the runtime's own event, so it
    // waits for the loop.
    setup_.window_thread->post([life = lifeline_, browser] {
        WebViewHost* host = life->host;
        if (!host)
            return;
        // A lost page process leaves the view usable, and a reload is enough. A lost browser
        // process needs everything built anew.
        if (browser)
            host->recover_browser();
        else if (host->view_)
            host->view_->Reload();
    });
}

// The browser process is gone and every object of its environment with it: a
// new environment and controller show the page the user had.
void WebViewHost::recover_browser() {
    if (closed_)
        return;
    // The order matters: the old objects go first, then the old lifeline is cleared so that their
    // handlers and any answers still on the way do nothing, and only then do new handlers get a
    // lifeline of their own. last_page_ is kept, which is how the user's page returns.
    release_runtime();
    lifeline_->host = nullptr;
    lifeline_ = std::make_shared<Lifeline>(this);
    create();
}

void WebViewHost::start_page_ready() {
    // Passes once in the host's life: later page loads find scripts_ already open and return.
    if (scripts_.is_open() || !view_)
        return;
    if (setup_.start_page_loaded)
        setup_.start_page_loaded();
    // The application hears that the page has loaded before any held script runs. Each script goes
    // back through execute_script(), so its checks apply here too.
    for (std::string& script : scripts_.open())
        execute_script(std::move(script));
}

// Decoding runs on a worker; the answer is built on the window thread, where
// the runtime's objects live and are released.
void WebViewHost::request_local_resource(ICoreWebView2WebResourceRequestedEventArgs* args) {
    ComPtr<ICoreWebView2WebResourceRequest> request;
    LPWSTR uri_text = nullptr;
    if (FAILED(args->get_Request(request.put())) || !request || FAILED(request->get_Uri(&uri_text)))
        return;
    std::string uri = take_string(uri_text);
    // The deferral keeps the request open after this handler returns; the runtime waits until
    // Complete is called on it.
    ComPtr<ICoreWebView2Deferral> deferral;
    if (FAILED(args->GetDeferral(deferral.put())) || !deferral)
        return;
    // The arguments are used again when the answer comes, long after the event is over, so they
    // need a reference of their own.
    args->AddRef();
    // Only this number travels to the worker. The runtime's objects stay in the map on the window
    // thread, and the number finds them again.
    const std::uint64_t id = ++next_request_;
    pending_requests_.emplace(
        id, PendingRequest{ComPtr<ICoreWebView2WebResourceRequestedEventArgs>(args),
                           std::move(deferral)});

    const BuiltinAssets* assets = setup_.config->content;
    const WindowThread* thread = setup_.window_thread;
    // The assets are read from the worker through a plain pointer, so they must outlive the task.
    TaskRunner::shared().spawn([assets, thread, life = lifeline_, id, uri = std::move(uri)] {
        auto answer = webview2_backend::answer_local_request(*assets, uri);
        // When the loop has ended the request is left behind with the process.
        thread->post([life, id, answer = std::move(answer)] {
            if (life->host)
                life->host->answer_local_resource(id, answer);
        });
    });
}

void WebViewHost::answer_local_resource(std::uint64_t id,
                                        const std::optional<LocalResponse>& answer) {
    // An unknown number means release_runtime() has already answered and completed the request.
    auto found = pending_requests_.find(id);
    if (found == pending_requests_.end())
        return;
    // The request leaves the map before it is answered. fail() below runs release_runtime(), which
    // completes whatever is still in the map, and would otherwise complete this one a second time.
    PendingRequest pending = std::move(found->second);
    pending_requests_.erase(found);
    if (answer && environment_) {
        const LocalResponse& response = *answer;
        // The stream holds its own copy of the bytes and starts with one reference, which is given
        // back below once the response has been made. It can be null, hence the check before
        // Release.
        IStream* body =
            SHCreateMemStream(response.body.data(), static_cast<UINT>(response.body.size()));
        ComPtr<ICoreWebView2WebResourceResponse> made;
        HRESULT result = environment_->CreateWebResourceResponse(
            body, response.status, to_utf16(response_reason(response.status)).c_str(),
            to_utf16(response_header_lines(response)).c_str(), made.put());
        if (body)
            body->Release();
        // A success code without an object is turned into an error, so that the refusal below is
        // tried for it too.
        if (SUCCEEDED(result) && !made)
            result = E_POINTER;
        if (SUCCEEDED(result))
            result = pending.args->put_Response(made.get());
        // A request left unanswered would go on to the network, where the
        // local origin's name leads to this machine's port 80: it gets an
        // empty error instead, and if even that cannot be given the runtime
        // is not to be trusted with the page at all.
        if (FAILED(result)) {
            ComPtr<ICoreWebView2WebResourceResponse> refusal;
            HRESULT refused = environment_->CreateWebResourceResponse(
                nullptr, 500, L"Internal Server Error", L"", refusal.put());
            if (SUCCEEDED(refused) && refusal)
                refused = pending.args->put_Response(refusal.get());
            // `refused` now holds the outcome of whichever call came last, and the second test
            // catches a success that produced no object.
            if (FAILED(refused) || !refusal) {
                // The web view is closed first, so the request ends with it.
                fail(hresult_text("the local origin's answer could not be given", result));
                // `pending` is a local by now, so the deferral is still valid after fail() has
                // emptied the map.
                pending.deferral->Complete();
                return;
            }
        }
    }
    pending.deferral->Complete();
}

// Runs a script in the page, or holds it until the start page is ready. With no view or host
// window the script is dropped and not held, which includes the time a lost browser is being
// rebuilt.
void WebViewHost::execute_script(std::string script) {
    if (closed_ || !view_ || !window_.host())
        return;
    // A script that is not admitted waits in scripts_ until start_page_ready() opens it.
    if (!scripts_.admit(script))
        return;
    // The handler is made with an empty function: what the script returns is not used.
    ComPtr<ICoreWebView2ExecuteScriptCompletedHandler> ignore(ScriptExecuted::make({}));
    view_->ExecuteScript(to_utf16(script).c_str(), ignore.get());
}

void WebViewHost::focus() {
    if (controller_ && !closed_)
        controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

// The runtime needs to hear of moves of the parent window to place its own pop-ups, such as
// drop-down lists, correctly.
void WebViewHost::window_moved() {
    if (controller_ && !closed_)
        controller_->NotifyParentWindowPositionChanged();
}

std::uint32_t WebViewHost::close() {
    UINT32 browser = 0;
    // The id has to be read before the view is released. It stays 0 when there is no view, and
    // ShellApp takes 0 to mean that there is no process to wait for.
    if (view_)
        view_->get_BrowserProcessId(&browser);
    // Set-up callbacks still on their way check this flag, so they cannot bring the view back
    // after closing.
    closed_ = true;
    release_runtime();
    lifeline_->host = nullptr;
    return browser;
}

// Lets go of everything that belongs to the current environment. It leaves closed_ and the
// lifeline to its callers, because recover_browser() goes on with the same host, and it can run
// again when everything is already empty.
void WebViewHost::release_runtime() {
    window_.on_host_resized({});
    // Requests still being decoded get an empty error: the page is going, and
    // a request let go without an answer would go on to the network.
    for (auto& [id, pending] : pending_requests_) {
        ComPtr<ICoreWebView2WebResourceResponse> refusal;
        if (environment_ &&
            SUCCEEDED(environment_->CreateWebResourceResponse(nullptr, 503, L"Service Unavailable",
                                                              L"", refusal.put())) &&
            refusal)
            pending.args->put_Response(refusal.get());
        // Completed even when no refusal could be made, so that no request is left waiting on its
        // deferral.
        pending.deferral->Complete();
    }
    pending_requests_.clear();
    frames_.clear();
    // The controller is closed explicitly, which shuts the view down even while others still hold
    // references to it. The pending requests come earlier because their answers need a live
    // environment.
    if (controller_)
        controller_->Close();
    view_ = ComPtr<ICoreWebView2>();
    controller_ = ComPtr<ICoreWebView2Controller>();
    environment_ = ComPtr<ICoreWebView2Environment>();
}

} // namespace quorvan::shell::webview2_backend
