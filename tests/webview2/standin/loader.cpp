// The loader's exports, the fake browser process's entry point, and what
// happens when the DLL is loaded and unloaded.
#include "browser_process.hpp"
#include "call.hpp"
#include "config.hpp"
#include "dispatcher.hpp"
#include "environment.hpp"
#include "events.hpp"
#include "log.hpp"
#include "module.hpp"
#include "object.hpp"
#include "player.hpp"
#include "text.hpp"

#include <WebView2.h>
#include <cstdlib>
#include <memory>
#include <string>
#include <type_traits>

namespace standin {
namespace {

// Set when the DLL is attached. standin_path() needs it, because a null module would give the path
// of the executable and not of this DLL.
HMODULE this_module = nullptr;

// Reads a string getter of the program's options object.
template <typename Options> Json string_option(Options* options, HRESULT (Options::*get)(LPWSTR*)) {
    // Starts as null so that a getter which fails without writing leaves nothing to free. The
    // result has three forms: an object with "error" for a failed call, the text, or null when the
    // getter succeeds but gives no string.
    LPWSTR value = nullptr;
    const HRESULT result = (options->*get)(&value);
    Json out = FAILED(result) ? Json({{"error", hresult_text(result)}})
               : value        ? Json(utf8(value))
                              : Json(nullptr);
    // The getter allocates the string with the COM allocator and the caller owns it. It is freed
    // only after utf8() has made its copy.
    CoTaskMemFree(value);
    return out;
}

template <typename Options, typename T>
Json plain_option(Options* options, HRESULT (Options::*get)(T*)) {
    T value{};
    const HRESULT result = (options->*get)(&value);
    if (FAILED(result))
        return {{"error", hresult_text(result)}};
    // BOOL is a typedef of int, so a getter that gives a plain int would also be logged as true or
    // false. Other types go through enum_value.
    if constexpr (std::is_same_v<T, BOOL>)
        return value != FALSE;
    else
        return enum_value(value);
}

// A non-null result carries the reference that QueryInterface added, so the caller must release
// it. The cast from void* is right only if iid is the id of Options; nothing checks that the two
// match.
template <typename Options> Options* query(IUnknown* object, REFIID iid) {
    void* found = nullptr;
    return SUCCEEDED(object->QueryInterface(iid, &found)) ? static_cast<Options*>(found) : nullptr;
}

// The caller of GetCustomSchemeRegistrations owns both the array and a reference on each entry.
// The loop therefore releases every scheme after reading it, and the array itself is freed last.
Json scheme_registrations(ICoreWebView2EnvironmentOptions4* options) {
    UINT32 count = 0;
    ICoreWebView2CustomSchemeRegistration** list = nullptr;
    const HRESULT result = options->GetCustomSchemeRegistrations(&count, &list);
    if (FAILED(result))
        return {{"error", hresult_text(result)}};
    Json schemes = Json::array();
    for (UINT32 i = 0; i < count; ++i) {
        ICoreWebView2CustomSchemeRegistration* scheme = list[i];
        // Null entries are left out, so the logged array can be shorter than count.
        if (!scheme)
            continue;
        Json item;
        item["SchemeName"] =
            string_option(scheme, &ICoreWebView2CustomSchemeRegistration::get_SchemeName);
        item["TreatAsSecure"] =
            plain_option(scheme, &ICoreWebView2CustomSchemeRegistration::get_TreatAsSecure);
        item["HasAuthorityComponent"] =
            plain_option(scheme, &ICoreWebView2CustomSchemeRegistration::get_HasAuthorityComponent);
        UINT32 origin_count = 0;
        LPWSTR* origins = nullptr;
        // If this call fails the AllowedOrigins key is missing, whereas an empty list is logged as
        // an empty array.
        if (SUCCEEDED(scheme->GetAllowedOrigins(&origin_count, &origins))) {
            Json allowed = Json::array();
            for (UINT32 j = 0; j < origin_count; ++j) {
                // A null origin is logged as empty text, which keeps the positions of the others;
                // freeing a null pointer does nothing.
                allowed.push_back(origins[j] ? utf8(origins[j]) : std::string());
                CoTaskMemFree(origins[j]);
            }
            CoTaskMemFree(origins);
            item["AllowedOrigins"] = std::move(allowed);
        }
        scheme->Release();
        schemes.push_back(std::move(item));
    }
    CoTaskMemFree(list);
    return schemes;
}

// Everything the options object's getters give, the later interfaces' where
// it answers for them.
Json describe_options(ICoreWebView2EnvironmentOptions* options) {
    // No options object is logged as null, which differs from an object whose getters give
    // nothing.
    if (!options)
        return nullptr;
    using O1 = ICoreWebView2EnvironmentOptions;
    Json out;
    out["AdditionalBrowserArguments"] = string_option(options, &O1::get_AdditionalBrowserArguments);
    out["Language"] = string_option(options, &O1::get_Language);
    out["TargetCompatibleBrowserVersion"] =
        string_option(options, &O1::get_TargetCompatibleBrowserVersion);
    out["AllowSingleSignOnUsingOSPrimaryAccount"] =
        plain_option(options, &O1::get_AllowSingleSignOnUsingOSPrimaryAccount);
    // An interface that the object does not answer for leaves its keys out of the record, while a
    // getter that fails leaves an "error" object under its key. The same pattern holds for each
    // later interface.
    if (auto* o = query<ICoreWebView2EnvironmentOptions2>(options,
                                                          IID_ICoreWebView2EnvironmentOptions2)) {
        out["ExclusiveUserDataFolderAccess"] =
            plain_option(o, &ICoreWebView2EnvironmentOptions2::get_ExclusiveUserDataFolderAccess);
        o->Release();
    }
    if (auto* o = query<ICoreWebView2EnvironmentOptions3>(options,
                                                          IID_ICoreWebView2EnvironmentOptions3)) {
        out["IsCustomCrashReportingEnabled"] =
            plain_option(o, &ICoreWebView2EnvironmentOptions3::get_IsCustomCrashReportingEnabled);
        o->Release();
    }
    if (auto* o = query<ICoreWebView2EnvironmentOptions4>(options,
                                                          IID_ICoreWebView2EnvironmentOptions4)) {
        out["CustomSchemeRegistrations"] = scheme_registrations(o);
        o->Release();
    }
    if (auto* o = query<ICoreWebView2EnvironmentOptions5>(options,
                                                          IID_ICoreWebView2EnvironmentOptions5)) {
        out["EnableTrackingPrevention"] =
            plain_option(o, &ICoreWebView2EnvironmentOptions5::get_EnableTrackingPrevention);
        o->Release();
    }
    if (auto* o = query<ICoreWebView2EnvironmentOptions6>(options,
                                                          IID_ICoreWebView2EnvironmentOptions6)) {
        out["AreBrowserExtensionsEnabled"] =
            plain_option(o, &ICoreWebView2EnvironmentOptions6::get_AreBrowserExtensionsEnabled);
        o->Release();
    }
    if (auto* o = query<ICoreWebView2EnvironmentOptions7>(options,
                                                          IID_ICoreWebView2EnvironmentOptions7)) {
        out["ChannelSearchKind"] =
            plain_option(o, &ICoreWebView2EnvironmentOptions7::get_ChannelSearchKind);
        out["ReleaseChannels"] =
            plain_option(o, &ICoreWebView2EnvironmentOptions7::get_ReleaseChannels);
        o->Release();
    }
    if (auto* o = query<ICoreWebView2EnvironmentOptions8>(options,
                                                          IID_ICoreWebView2EnvironmentOptions8)) {
        out["ScrollBarStyle"] =
            plain_option(o, &ICoreWebView2EnvironmentOptions8::get_ScrollBarStyle);
        o->Release();
    }
    return out;
}

// Where the runtime keeps its data when the program names no folder: beside
// the executable, "<name>.exe.WebView2".
std::wstring default_user_data_folder() {
    // The whole path is kept and the suffix added, so C:\app\demo.exe gives
    // C:\app\demo.exe.WebView2 in the same folder.
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    return std::wstring(path, length) + L".WebView2";
}

HRESULT create_environment(PCWSTR browser_folder, PCWSTR user_data_folder,
                           ICoreWebView2EnvironmentOptions* options,
                           ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* handler) {
    // The first caller's thread becomes the UI thread for good, and the dispatcher and script are
    // set up once. This happens before any check of the arguments, so even a call that then fails
    // has claimed its thread.
    if (!ui_thread()) {
        set_ui_thread(GetCurrentThreadId());
        start_dispatcher();
        load_script();
    } else if (!on_ui_thread()) {
        // A call from another thread is logged as an error and returns before the options object
        // is touched, so its getters do not run on the wrong thread.
        Json record = log::error("RPC_E_WRONG_THREAD");
        record["call"] = "CreateCoreWebView2EnvironmentWithOptions";
        record["object"] = "Loader";
        log::write(record);
        return RPC_E_WRONG_THREAD;
    }
    Json record = log::begin("call", "CreateCoreWebView2EnvironmentWithOptions");
    record["object"] = "Loader";
    record["browserExecutableFolder"] = text_value(browser_folder);
    record["userDataFolder"] = text_value(user_data_folder);
    record["environmentOptions"] = describe_options(options);
    // Each return below goes through finish, so the call's single record is written with its
    // result. It holds the record by reference and must not outlive this function, which is why
    // the posted callback does not use it.
    const auto finish = [&record](HRESULT result) {
        record["result"] = hresult_text(result);
        log::write(record);
        return result;
    };
    // Tested before the handler, so a null handler with an absent runtime gives 0x80070002 (file
    // not found) and not E_INVALIDARG.
    if (config().runtime_absent)
        return finish(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    if (!handler)
        return finish(E_INVALIDARG);

    // A configured environment failure does not show in the return value. The call still returns
    // S_OK, and the handler later gets E_ACCESSDENIED with a null environment.
    const bool fails = config().failure == Config::Failure::environment;
    // A null folder and an empty one both select the default folder.
    auto* environment =
        new Environment(user_data_folder && *user_data_folder ? std::wstring(user_data_folder)
                                                              : default_user_data_folder());
    // The task below runs after this function has returned, so it shares ownership of the holder
    // that keeps the program's handler alive.
    auto held = std::make_shared<ProgramRef>(handler, *environment,
                                             "CreateCoreWebView2EnvironmentWithOptions",
                                             ProgramRef::Listed::completion);
    // Started before the answer is posted, and not at all when the creation is set to fail.
    if (!fails)
        environment->browser().start();
    post_after(config().environment_delay_ms, [environment, held, fails] {
        auto* done = held->as<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>();
        if (fails) {
            // The owner is null because the program receives no environment, so this record has no
            // "object" field.
            record_completion(nullptr, "CreateCoreWebView2EnvironmentWithOptions", E_ACCESSDENIED);
            done->Invoke(E_ACCESSDENIED, nullptr);
        } else {
            record_completion(environment, "CreateCoreWebView2EnvironmentWithOptions", S_OK);
            // The environment is lent only while Invoke runs; a handler that wants to keep it has
            // to add its own reference, as COM requires.
            Lent lent(environment);
            done->Invoke(S_OK, environment);
        }
        // Lets go of the handler as soon as it has been called, without waiting for the task
        // itself to be destroyed.
        held->reset();
    });
    return finish(S_OK);
}

// The last record: every object the program still holds, and its handlers
// still held by us.
void write_exit_record() {
    // The order matters for the log: the ending is announced first, then the browsers of all
    // environments are told, then each object reports, and only then are the survivors listed.
    log::process_ending();
    for (Object* object : all_objects())
        if (auto* environment = dynamic_cast<Environment*>(object))
            environment->browser().at_exit();
    for (Object* object : all_objects())
        object->report_at_exit();
    Json alive = Json::array();
    for (Object* object : all_objects()) {
        // Objects can still be listed here with no references left. Only those with a positive
        // count are reported, so counts of 0, 2 and 1 give two entries.
        if (object->references() <= 0)
            continue;
        Json item;
        item["object"] = object->kind();
        object->identify(item);
        item["references"] = object->references();
        alive.push_back(std::move(item));
    }
    Json record = log::event("exit");
    record["alive"] = std::move(alive);
    record["handlers"] = held_program_handlers();
    log::write(record);
}

// Which program loaded us and how it was started: an installer that starts
// the program shows here what it passed on.
void write_loaded_record() {
    // The buffer is zeroed and the call is told it has 519 of the 520 characters, so the last one
    // stays zero and the text is terminated even if the path is cut.
    wchar_t image[MAX_PATH * 2] = {};
    GetModuleFileNameW(nullptr, image, static_cast<DWORD>(std::size(image)) - 1);
    Json record = log::event("loaded");
    record["command_line"] = text_value(GetCommandLineW());
    record["image"] = text_value(image);
    record["process"] = static_cast<unsigned long>(GetCurrentProcessId());
    log::write(record);
}

} // namespace

HMODULE standin_module() {
    return this_module;
}

std::wstring standin_path() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(this_module, path.data(), static_cast<DWORD>(path.size()));
        // A path that does not fit returns the full buffer size, so only a smaller number means it
        // is complete. A path of 300 characters first gives 260, the buffer doubles to 520, and
        // the next call gives 300. A failed call returns 0 and so yields an empty string.
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

} // namespace standin

using namespace standin;

extern "C" HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browserExecutableFolder, PCWSTR userDataFolder,
    ICoreWebView2EnvironmentOptions* environmentOptions,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* environmentCreatedHandler) {
    return create_environment(browserExecutableFolder, userDataFolder, environmentOptions,
                              environmentCreatedHandler);
}

extern "C" HRESULT STDAPICALLTYPE
GetAvailableCoreWebView2BrowserVersionString(PCWSTR browserExecutableFolder, LPWSTR* versionInfo) {
    // Unlike creating an environment, asking for the version neither claims the UI thread nor
    // checks which thread is calling.
    Json record = log::begin("call", "GetAvailableCoreWebView2BrowserVersionString");
    record["object"] = "Loader";
    record["browserExecutableFolder"] = text_value(browserExecutableFolder);
    HRESULT result;
    if (!versionInfo) {
        result = E_POINTER;
    } else if (config().runtime_absent) {
        *versionInfo = nullptr;
        // The out pointer was set to null, so a caller that frees it after the failure frees
        // nothing.
        result = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    } else {
        result = copy_out(browser_version, versionInfo);
    }
    record["result"] = hresult_text(result);
    log::write(record);
    return result;
}

// rundll32 "<this DLL>",StandinBrowserProcess <event name>: the fake browser
// process. It ends when the event is set, when the program that started it
// ends (as a real browser process does when its host is killed: it must not
// keep the program's folder in use), or after two minutes on its own, so a
// test that dies never leaves it behind for long.
extern "C" void CALLBACK StandinBrowserProcess(HWND, HINSTANCE, LPSTR command_line, int) {
    // Comes before every return, since DllMain looks at this mark on unloading and must not write
    // the program's exit record for this helper process.
    mark_browser_process();
    std::string name = command_line ? command_line : "";
    // Blanks or line ends left on the command line would become part of the name, and the event
    // would not be found.
    while (!name.empty() && (name.back() == ' ' || name.back() == '\r' || name.back() == '\n'))
        name.pop_back();
    HANDLE event = OpenEventA(SYNCHRONIZE, FALSE, name.c_str());
    if (!event)
        return;
    // The name is "...-<program's process id>-<count>".
    const std::size_t last = name.rfind('-');
    // For "demo-4321-7" the last dash is at 9 and the one before it at 4, so the number is read
    // from position 5 and stops at the next dash, giving 4321. A name without dashes gives 0,
    // meaning no known host.
    const std::size_t before = last == std::string::npos ? last : name.rfind('-', last - 1);
    const DWORD host_id =
        before == std::string::npos
            ? 0
            : static_cast<DWORD>(std::strtoul(name.c_str() + before + 1, nullptr, 10));
    HANDLE host = host_id ? OpenProcess(SYNCHRONIZE, FALSE, host_id) : nullptr;
    if (host) {
        // A process handle becomes signalled when the process ends, so waiting for either handle
        // covers both the event and the host's death.
        const HANDLE either[] = {event, host};
        WaitForMultipleObjects(2, either, FALSE, 120000);
        CloseHandle(host);
    } else {
        // Reached when the name held no process id or the host could not be opened; then only the
        // event or the time limit ends the wait.
        WaitForSingleObject(event, 120000);
    }
    CloseHandle(event);
}

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    // The module handle and the configuration are set before the first record is written.
    // Attaching also runs in the fake browser process, which is marked only later, so the test for
    // it is needed just on detaching.
    if (reason == DLL_PROCESS_ATTACH) {
        this_module = instance;
        read_config();
        write_loaded_record();
    } else if (reason == DLL_PROCESS_DETACH && !is_browser_process()) {
        write_exit_record();
    }
    return TRUE;
}
