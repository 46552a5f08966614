// Drives the stand-in runtime (WebView2Loader.dll from this program's own
// folder) as a program would, so the stand-in's log can be checked without our
// program: environment and controller on a window's thread, a navigation to a
// filtered address answered through a deferral, a web message answered, a
// navigation cancelled, then a call from another thread and one Release too
// many, and everything released before the process ends.
//
// The script (QUORVAN_STANDIN_SCRIPT) ends the run with the web message
// {"probe":"finish"}. Prints "probe: ..." lines; exits 0 when everything it
// saw was as the runtime's contract says.
#include <WebView2.h>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <functional>
#include <objbase.h>
#include <string>
#include <thread>
#include <windows.h>

namespace {

// The body the test expects the runtime to have read (it checks its SHA-256).
constexpr char page_body[] = "<!doctype html><title>probe</title><p>answered by the probe</p>";
// Asks the window procedure to run finish() from the message loop, outside whichever handler
// wanted the end.
constexpr UINT finish_message = WM_APP + 2;
// Timer ids come back as wparam of WM_TIMER, where window_procedure tells them apart.
constexpr UINT_PTR give_up_timer = 1;
constexpr UINT_PTR quit_timer = 2;
// The answer comes a while after the request, as a program's built on
// another thread would: the runtime must wait for the deferral.
constexpr UINT_PTR answer_timer = 3;

// Decides both the last line printed and the exit code; fail() raises it and the run usually goes
// on, so one run can report several failures.
int failures = 0;
// Calls into the runtime that are under way: a handler must never run then.
int calls_under_way = 0;
// Counted apart from failures for the summary line, though fail() counts each such case there as
// well.
int handlers_inside_calls = 0;

// Failures without an HRESULT use the default and print 0x00000000. Flushing at once keeps the
// line even if the process dies soon after.
void fail(const char* what, HRESULT result = S_OK) {
    ++failures;
    std::printf("probe: FAILED %s (0x%08lX)\n", what, static_cast<unsigned long>(result));
    std::fflush(stdout);
}

void note(const char* what) {
    std::printf("probe: %s\n", what);
    std::fflush(stdout);
}

// Marks the enclosing scope as a call into the runtime. The destructor takes the mark away on
// early returns too, and a count rather than a flag lets scopes nest.
struct UnderWay {
    UnderWay() { ++calls_under_way; }
    ~UnderWay() { --calls_under_way; }
};

// One COM callback class for all the handler interfaces: Id is the interface it answers to besides
// IUnknown, and Args are the parameters of that interface's Invoke, which passes them on to a
// stored function. It lives on the heap and deletes itself when the last reference goes.
template <typename Interface, const IID& Id, typename... Args>
class Handler final : public Interface {
  public:
    static Interface* make(std::function<HRESULT(Args...)> function) {
        return new Handler(std::move(function));
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (!object)
            return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, Id)) {
            *object = static_cast<Interface*>(this);
            // A pointer handed out by QueryInterface carries its own reference, which the caller
            // releases.
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
        // The count is above zero just while an UnderWay scope is open on the stack, so reaching
        // this point then means the runtime called back before its own method returned. The
        // function still runs, so the rest of the scenario can be checked.
        if (calls_under_way > 0) {
            ++handlers_inside_calls;
            fail("a handler ran inside a call");
        }
        return function_(args...);
    }

  private:
    // Private, so that make() is the way to get one and the object is on the heap, as delete this
    // requires.
    explicit Handler(std::function<HRESULT(Args...)> function) : function_(std::move(function)) {}
    // Starts at 1: that reference belongs to whoever called make() and must be released by them.
    std::atomic<ULONG> references_{1};
    std::function<HRESULT(Args...)> function_;
};

// A handler of ours for one call: the runtime takes its own reference, and
// ours goes at the end of the statement.
template <typename Interface> struct Owned {
    // Released by the destructor at the end of the full expression, after the call that took the
    // pointer has returned. fresh() builds the object in place from braces; a real copy would
    // release the same reference twice.
    Interface* pointer;
    ~Owned() { pointer->Release(); }
    operator Interface*() const { return pointer; }
};
template <typename Interface> Owned<Interface> fresh(Interface* handler) {
    return {handler};
}

// Offers the environment options as fixed values: the getters answer constants and the setters
// refuse with E_NOTIMPL. Both bases derive from IUnknown, but a single AddRef and Release pair
// overrides both, so the two interfaces share one count.
class Options final : public ICoreWebView2EnvironmentOptions,
                      public ICoreWebView2EnvironmentOptions6 {
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (!object)
            return E_POINTER;
        // IUnknown is answered with the same base each time, since COM compares IUnknown pointers
        // to tell whether two interfaces belong to one object.
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_ICoreWebView2EnvironmentOptions))
            *object = static_cast<ICoreWebView2EnvironmentOptions*>(this);
        else if (IsEqualIID(iid, IID_ICoreWebView2EnvironmentOptions6))
            *object = static_cast<ICoreWebView2EnvironmentOptions6*>(this);
        else {
            *object = nullptr;
            // Leaves before AddRef, so a refused request does not change the count.
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --references_;
        if (left == 0)
            delete this;
        return left;
    }
    HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
        return copy(L"--probe-argument", value);
    }
    HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return copy(L"it-IT", value); }
    HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
        return copy(L"144.0.3719.77", value);
    }
    HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* value) override {
        *value = FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_AreBrowserExtensionsEnabled(BOOL* value) override {
        *value = TRUE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_AreBrowserExtensionsEnabled(BOOL) override { return E_NOTIMPL; }

  private:
    // Returns the text in COM task memory, which the caller frees. The size includes the
    // terminator: L"it-IT" has 5 characters, so 6 * 2 = 12 bytes are copied.
    static HRESULT copy(const wchar_t* text, LPWSTR* value) {
        const std::size_t bytes = (std::wcslen(text) + 1) * sizeof(wchar_t);
        *value = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
        std::memcpy(*value, text, bytes);
        return S_OK;
    }
    std::atomic<ULONG> references_{1};
};

using CreateEnvironment =
    HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                             ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
using AvailableVersion = HRESULT(STDAPICALLTYPE*)(PCWSTR, LPWSTR*);

using EnvironmentCreated = Handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                   IID_ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler,
                                   HRESULT, ICoreWebView2Environment*>;
using ControllerCreated = Handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                  IID_ICoreWebView2CreateCoreWebView2ControllerCompletedHandler,
                                  HRESULT, ICoreWebView2Controller*>;
using NavigationStarting = Handler<ICoreWebView2NavigationStartingEventHandler,
                                   IID_ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                                   ICoreWebView2NavigationStartingEventArgs*>;
using NavigationCompleted = Handler<ICoreWebView2NavigationCompletedEventHandler,
                                    IID_ICoreWebView2NavigationCompletedEventHandler,
                                    ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs*>;
using ResourceRequested = Handler<ICoreWebView2WebResourceRequestedEventHandler,
                                  IID_ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                                  ICoreWebView2WebResourceRequestedEventArgs*>;
using MessageReceived = Handler<ICoreWebView2WebMessageReceivedEventHandler,
                                IID_ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                                ICoreWebView2WebMessageReceivedEventArgs*>;
using ProcessFailed =
    Handler<ICoreWebView2ProcessFailedEventHandler, IID_ICoreWebView2ProcessFailedEventHandler,
            ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs*>;
using ScriptAdded =
    Handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler,
            IID_ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT, LPCWSTR>;
using ScriptRun = Handler<ICoreWebView2ExecuteScriptCompletedHandler,
                          IID_ICoreWebView2ExecuteScriptCompletedHandler, HRESULT, LPCWSTR>;

// State shared by the handlers, the window procedure and main(), which run on the window's thread,
// so it has no lock. The interface pointers are owned references: the pending pair is released by
// answer_pending_request() and the others by finish().
struct Probe {
    HWND window = nullptr;
    CreateEnvironment create_environment = nullptr;
    ICoreWebView2Environment* environment = nullptr;
    ICoreWebView2Controller* controller = nullptr;
    ICoreWebView2* view = nullptr;
    // Filled by subscribe() in the order it adds the handlers; index 0 is NavigationStarting, the
    // one finish() removes by token.
    EventRegistrationToken tokens[5]{};
    // A request waiting for its answer, which comes from a later message as
    // a program's would from another thread's work.
    ICoreWebView2WebResourceRequestedEventArgs* pending_args = nullptr;
    // Set and cleared together with pending_args, which is the one tested to see whether a request
    // waits.
    ICoreWebView2Deferral* pending_deferral = nullptr;
    // These flags start false and are set by handlers; finish() reports a failure if this one or
    // either script flag is still false.
    bool cancelled_navigation_seen = false;
    bool page_loaded = false;
    bool script_completed = false;
    bool script_added = false;
};

Probe probe;

// Takes over a string the runtime allocated: copies it, then frees it. Null gives an empty string,
// and CoTaskMemFree accepts null, so callers need not check first.
std::wstring take(LPWSTR text) {
    std::wstring out = text ? text : L"";
    CoTaskMemFree(text);
    return out;
}

// Runs from the answer timer, and does nothing if no request waits. It builds a response, hands it
// to the kept arguments, completes the deferral and drops the references, which leaves the slot
// open for another request.
void answer_pending_request() {
    if (!probe.pending_args)
        return;
    // Written into the stream, which leaves it at its end: the runtime must
    // read the body from its start.
    IStream* body = nullptr;
    // TRUE makes the stream free its memory with its last release, so there is no separate handle
    // to clean up.
    CreateStreamOnHGlobal(nullptr, TRUE, &body);
    // The size leaves out the terminating zero of the array, so the body, and any hash of it,
    // covers the text alone.
    body->Write(page_body, sizeof page_body - 1, nullptr);
    ICoreWebView2WebResourceResponse* response = nullptr;
    HRESULT made = probe.environment->CreateWebResourceResponse(
        body, 200, L"OK", L"Content-Type: text/html\r\nX-Probe: 1", &response);
    if (FAILED(made) || !response)
        fail("CreateWebResourceResponse", made);
    body->Release();
    {
        // The response has to be in place before Complete, which ends the runtime's wait. Both
        // calls are marked, so an event raised directly from either would be reported.
        UnderWay call;
        if (HRESULT put = probe.pending_args->put_Response(response); FAILED(put))
            fail("put_Response", put);
        if (HRESULT done = probe.pending_deferral->Complete(); FAILED(done))
            fail("Complete", done);
    }
    response->Release();
    probe.pending_deferral->Release();
    probe.pending_args->Release();
    // Clearing this lets the WebResourceRequested handler accept the next request instead of
    // reporting a second one.
    probe.pending_args = nullptr;
    probe.pending_deferral = nullptr;
}

// Adds five handlers, each passed through fresh() so that afterwards the runtime's reference alone
// keeps it alive. on_controller() calls this before it navigates, so the first page's events are
// seen.
void subscribe(ICoreWebView2* view) {
    view->add_NavigationStarting(
        fresh(NavigationStarting::make(
            [](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
                LPWSTR uri = nullptr;
                args->get_Uri(&uri);
                // Matches anywhere in the address. A navigation cancelled here should come back to
                // the NavigationCompleted handler with the status OPERATION_CANCELED.
                if (take(uri).find(L"cancel-me") != std::wstring::npos)
                    args->put_Cancel(TRUE);
                return S_OK;
            })),
        &probe.tokens[0]);
    view->add_WebResourceRequested(
        fresh(ResourceRequested::make(
            [](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
                // There is one slot for a waiting request; taking another would overwrite the
                // first pair and lose its references.
                if (probe.pending_args) {
                    fail("a second request while the first waits");
                    return S_OK;
                }
                // The deferral keeps the request open after this handler returns.
                if (HRESULT taken = args->GetDeferral(&probe.pending_deferral); FAILED(taken)) {
                    fail("GetDeferral", taken);
                    return S_OK;
                }
                // The arguments are lent for the length of the handler; this reference keeps them
                // until the timer's answer.
                args->AddRef();
                probe.pending_args = args;
                SetTimer(probe.window, answer_timer, 50, nullptr);
                return S_OK;
            })),
        &probe.tokens[1]);
    view->add_NavigationCompleted(
        fresh(NavigationCompleted::make(
            [](ICoreWebView2*, ICoreWebView2NavigationCompletedEventArgs* args) {
                BOOL success = FALSE;
                COREWEBVIEW2_WEB_ERROR_STATUS status{};
                args->get_IsSuccess(&success);
                args->get_WebErrorStatus(&status);
                // The first completion is taken to be the start page and must succeed. Later ones
                // matter just for the cancelled navigation, and other outcomes are ignored.
                if (!probe.page_loaded) {
                    probe.page_loaded = true;
                    if (!success)
                        fail("the first page did not load");
                } else if (!success && status == COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED) {
                    probe.cancelled_navigation_seen = true;
                }
                return S_OK;
            })),
        &probe.tokens[2]);
    view->add_WebMessageReceived(
        fresh(MessageReceived::make(
            [](ICoreWebView2* sender, ICoreWebView2WebMessageReceivedEventArgs* args) {
                LPWSTR json = nullptr;
                args->get_WebMessageAsJson(&json);
                const std::wstring message = take(json);
                // A plain search in the JSON text, so {"probe":"finish"} matches without parsing.
                // Messages without that word get the reply below.
                if (message.find(L"finish") != std::wstring::npos) {
                    // Posted, not called: finish() closes the controller and releases the view,
                    // which is still in the middle of delivering this message.
                    PostMessageW(probe.window, finish_message, 0, 0);
                    return S_OK;
                }
                sender->PostWebMessageAsJson(L"{\"reply\":\"from the probe\"}");
                return S_OK;
            })),
        &probe.tokens[3]);
    // A lost browser ends the run too: no page is left to ask for it.
    view->add_ProcessFailed(
        fresh(ProcessFailed::make([](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
            COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
            args->get_ProcessFailedKind(&kind);
            // Other kinds, such as a failed renderer, leave the run going.
            if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED)
                PostMessageW(probe.window, finish_message, 0, 0);
            return S_OK;
        })),
        &probe.tokens[4]);
}

// Sets up the view once the controller exists: keep it, subscribe, add the filter, size it, then
// start the scripts and the first navigation. A failed creation posts the quit message, since
// nothing later could end the run before the give-up timer.
HRESULT on_controller(HRESULT result, ICoreWebView2Controller* controller) {
    if (FAILED(result) || !controller) {
        fail("the controller was not created", result);
        PostQuitMessage(1);
        return S_OK;
    }
    // The callback's pointer is lent for the call, so the probe adds a reference that lasts until
    // finish().
    controller->AddRef();
    probe.controller = controller;
    controller->get_CoreWebView2(&probe.view);
    ICoreWebView2Settings* settings = nullptr;
    if (SUCCEEDED(probe.view->get_Settings(&settings)) && settings) {
        settings->put_AreDevToolsEnabled(FALSE);
        settings->Release();
    }
    subscribe(probe.view);
    // WebResourceRequested is raised just for addresses that match a filter, so this must precede
    // Navigate. Names under .invalid are reserved and never resolve, so the page has to come from
    // answer_pending_request().
    probe.view->AddWebResourceRequestedFilter(L"https://probe.invalid/*",
                                              COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
    RECT bounds;
    GetClientRect(probe.window, &bounds);
    controller->put_Bounds(bounds);
    {
        // Covers three asynchronous calls: their completions and the navigation's events must
        // arrive from the message loop later, not before this scope ends.
        UnderWay call;
        probe.view->AddScriptToExecuteOnDocumentCreated(
            L"window.probe = true;", fresh(ScriptAdded::make([](HRESULT added, LPCWSTR id) {
                // Success alone is not enough: the id must be there and not empty, as it is what a
                // program would need to remove the script.
                probe.script_added = SUCCEEDED(added) && id && *id;
                return S_OK;
            })));
        probe.view->ExecuteScript(L"1 + 1", fresh(ScriptRun::make([](HRESULT run, LPCWSTR) {
                                      probe.script_completed = SUCCEEDED(run);
                                      return S_OK;
                                  })));
        if (HRESULT started = probe.view->Navigate(L"https://probe.invalid/start.html");
            FAILED(started))
            fail("Navigate", started);
    }
    controller->put_IsVisible(TRUE);
    controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
    UINT32 browser = 0;
    probe.view->get_BrowserProcessId(&browser);
    std::printf("probe: browser process %u\n", static_cast<unsigned>(browser));
    return S_OK;
}

// Second step of the chain: main() asks for the environment, this asks for a controller, and
// on_controller() continues from there. Each failure that leaves nothing to continue with posts a
// quit message so that main()'s loop ends.
HRESULT on_environment(HRESULT result, ICoreWebView2Environment* environment) {
    if (FAILED(result) || !environment) {
        fail("the environment was not created", result);
        PostQuitMessage(1);
        return S_OK;
    }
    environment->AddRef();
    probe.environment = environment;
    // Controller options are created through this later interface, so the run cannot go on without
    // it.
    ICoreWebView2Environment10* with_options = nullptr;
    environment->QueryInterface(IID_ICoreWebView2Environment10,
                                reinterpret_cast<void**>(&with_options));
    if (!with_options) {
        fail("no ICoreWebView2Environment10");
        PostQuitMessage(1);
        return S_OK;
    }
    ICoreWebView2ControllerOptions* options = nullptr;
    with_options->CreateCoreWebView2ControllerOptions(&options);
    options->put_IsInPrivateModeEnabled(FALSE);
    ICoreWebView2ControllerOptions3* colour = nullptr;
    // Asked for as an extra: if the interface is absent the colour is skipped and no failure is
    // recorded.
    options->QueryInterface(IID_ICoreWebView2ControllerOptions3, reinterpret_cast<void**>(&colour));
    if (colour) {
        // The fields are alpha, red, green and blue, so this is an opaque dark blue: 255 for
        // alpha, then 16, 32 and 48.
        colour->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{255, 16, 32, 48});
        colour->Release();
    }
    ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done =
        ControllerCreated::make(on_controller);
    {
        UnderWay call;
        if (HRESULT started =
                with_options->CreateCoreWebView2ControllerWithOptions(probe.window, options, done);
            FAILED(started))
            fail("CreateCoreWebView2ControllerWithOptions", started);
    }
    // Gives up the probe's own references; the runtime holds its own on whatever it still needs
    // until the completion.
    done->Release();
    options->Release();
    with_options->Release();
    return S_OK;
}

// The run's end: what a program must not do (a call from another thread, a
// Release too many), then everything released as it should be.
void finish() {
    // A second finish message, for instance when the browser's exit is reported after the page has
    // already asked to end, finds the view null and stops here. The same holds if no controller
    // was ever made.
    if (!probe.view)
        return;
    note("finishing");
    if (!probe.cancelled_navigation_seen)
        fail("the cancelled navigation never completed");
    if (!probe.script_added || !probe.script_completed)
        fail("a script completion did not come");

    // The result is captured by reference, which is sound because join() waits before it is read.
    // The window's thread is blocked meanwhile, so the refusal cannot depend on it handling
    // messages.
    HRESULT from_other_thread = S_OK;
    std::thread([&] { from_other_thread = probe.controller->put_IsVisible(FALSE); }).join();
    if (from_other_thread != RPC_E_WRONG_THREAD)
        fail("a call from another thread was not refused", from_other_thread);

    ICoreWebView2Settings* settings = nullptr;
    if (SUCCEEDED(probe.view->get_Settings(&settings)) && settings) {
        // Gives back the reference from get_Settings, so the probe owns none when the next line
        // runs.
        settings->Release();
        settings->Release(); // one too many, on purpose
    }

    probe.view->remove_NavigationStarting(probe.tokens[0]);
    // Close shuts the view down while the references are still held; they are released after it.
    // The null values that follow make a repeated finish() harmless.
    probe.controller->Close();
    probe.view->Release();
    probe.controller->Release();
    probe.environment->Release();
    probe.view = nullptr;
    probe.controller = nullptr;
    probe.environment = nullptr;
    // Time for the browser process to be told to end and to end.
    SetTimer(probe.window, quit_timer, 2000, nullptr);
}

// Runs the two deferred actions, the teardown and the delayed answer, and ends the message loop
// when either of the other timers fires.
LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case finish_message:
        finish();
        return 0;
    case WM_TIMER:
        // A timer set with SetTimer repeats until killed, so killing it first makes each one fire
        // once.
        KillTimer(window, wparam);
        if (wparam == answer_timer) {
            answer_pending_request();
            return 0;
        }
        // The give-up timer records a failure and then quits the same way as the quit timer. The
        // exit code comes from failures, not from the value posted here.
        if (wparam == give_up_timer)
            fail("the run did not finish in time");
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(window, message, wparam, lparam);
    }
}

} // namespace

// Loads the runtime, opens a window, asks for the environment and then pumps messages; the rest of
// the run happens in callbacks and timers dispatched by that loop.
int main() {
    // As the program does: only the DLL beside the executable.
    HMODULE loader =
        LoadLibraryExW(L"WebView2Loader.dll", nullptr, LOAD_LIBRARY_SEARCH_APPLICATION_DIR);
    if (!loader) {
        fail("WebView2Loader.dll could not be loaded", HRESULT_FROM_WIN32(GetLastError()));
        return 1;
    }
    auto available = reinterpret_cast<AvailableVersion>(reinterpret_cast<void*>(
        GetProcAddress(loader, "GetAvailableCoreWebView2BrowserVersionString")));
    probe.create_environment = reinterpret_cast<CreateEnvironment>(reinterpret_cast<void*>(
        GetProcAddress(loader, "CreateCoreWebView2EnvironmentWithOptions")));
    if (!available || !probe.create_environment) {
        fail("the loader lacks its exports");
        return 1;
    }
    // A failure here is recorded but does not stop the run, as take() turns a null version into
    // empty text.
    LPWSTR version = nullptr;
    if (HRESULT found = available(nullptr, &version); FAILED(found) || !version)
        fail("GetAvailableCoreWebView2BrowserVersionString", found);
    std::printf("probe: runtime %ls\n", take(version).c_str());

    WNDCLASSW window_class{};
    window_class.lpfnWndProc = window_procedure;
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = L"StandinProbe";
    RegisterClassW(&window_class);
    probe.window =
        CreateWindowExW(0, L"StandinProbe", L"Stand-in probe", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                        CW_USEDEFAULT, 640, 480, nullptr, nullptr, window_class.hInstance, nullptr);
    ShowWindow(probe.window, SW_SHOW);
    // Started before the environment is requested, so a creation that never completes also ends
    // after 90 seconds.
    SetTimer(probe.window, give_up_timer, 90000, nullptr);

    Options* options = new Options;
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done =
        EnvironmentCreated::make(on_environment);
    {
        // The completion must not run inside this call; on_environment() is reached from the loop
        // below.
        UnderWay call;
        if (HRESULT started = probe.create_environment(nullptr, L"C:\\probe-data", options, done);
            FAILED(started)) {
            fail("CreateCoreWebView2EnvironmentWithOptions", started);
            return 1;
        }
    }
    done->Release();
    options->Release();

    MSG message;
    // GetMessageW gives 0 for the quit message and -1 for an error, and both end the loop.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    std::printf("probe: handlers run inside calls: %d\n", handlers_inside_calls);
    std::printf("probe: %s\n", failures ? "failed" : "done");
    std::fflush(stdout);
    return failures ? 1 : 0;
}
