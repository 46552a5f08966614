/*
 * Answers what event handlers ask about an event, and keeps the decisions they hand back:
 * cancelled, handled, a response, a new window, a permission state or a file path. Getters pass
 * members out and change nothing but a header object made on demand. Setters that can refuse a
 * value do so before storing it, so the earlier decision stands. Objects given by the program are
 * looked up with find, and foreign ones are refused and logged. The GetDeferral methods describe
 * their event in a small record and leave the rest to deferrable_.
 */
#include "event_args.hpp"

#include "call.hpp"
#include "frames.hpp"
#include "log.hpp"
#include "text.hpp"
#include "web_view.hpp"

namespace standin {

NavigationStartingEventArgs::NavigationStartingEventArgs(std::wstring uri, bool user_initiated,
                                                         bool redirected,
                                                         std::uint64_t navigation_id)
    : uri_(std::move(uri)), user_initiated_(user_initiated), redirected_(redirected),
      navigation_id_(navigation_id) {}

HRESULT NavigationStartingEventArgs::do_get_Uri(LPWSTR* uri) {
    return copy_out(uri_, uri);
}

HRESULT NavigationStartingEventArgs::do_get_IsUserInitiated(BOOL* value) {
    return bool_out(user_initiated_, value);
}

HRESULT NavigationStartingEventArgs::do_get_IsRedirected(BOOL* value) {
    return bool_out(redirected_, value);
}

HRESULT
NavigationStartingEventArgs::do_get_RequestHeaders(ICoreWebView2HttpRequestHeaders** headers) {
    // Made when first asked for and then kept, so repeated calls get the same headers object.
    if (!headers_)
        headers_ = new HttpRequestHeaders;
    return hand_out(headers_, static_cast<ICoreWebView2HttpRequestHeaders*>(headers_), headers);
}

HRESULT NavigationStartingEventArgs::do_get_Cancel(BOOL* cancel) {
    return bool_out(cancel_, cancel);
}

HRESULT NavigationStartingEventArgs::do_put_Cancel(BOOL cancel) {
    // BOOL is an integer and any nonzero value means true: 2 is stored as true, which a comparison
    // with TRUE would miss.
    cancel_ = cancel != FALSE;
    return S_OK;
}

HRESULT NavigationStartingEventArgs::do_get_NavigationId(UINT64* id) {
    // The type is named because the id is stored as std::uint64_t while the caller passes a UINT64
    // pointer, which may be a different type of the same size.
    return value_out<UINT64>(navigation_id_, id);
}

HRESULT SourceChangedEventArgs::do_get_IsNewDocument(BOOL* value) {
    return bool_out(new_document_, value);
}

HRESULT ContentLoadingEventArgs::do_get_IsErrorPage(BOOL* value) {
    return bool_out(error_page_, value);
}

HRESULT ContentLoadingEventArgs::do_get_NavigationId(UINT64* value) {
    return value_out<UINT64>(navigation_id_, value);
}

HRESULT DOMContentLoadedEventArgs::do_get_NavigationId(UINT64* value) {
    return value_out<UINT64>(navigation_id_, value);
}

HRESULT NavigationCompletedEventArgs::do_get_IsSuccess(BOOL* value) {
    return bool_out(success_, value);
}

HRESULT NavigationCompletedEventArgs::do_get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* value) {
    return value_out(status_, value);
}

HRESULT NavigationCompletedEventArgs::do_get_NavigationId(UINT64* value) {
    // Carries the navigation's id, by which a handler can match this event with the
    // NavigationStarting one.
    return value_out<UINT64>(navigation_id_, value);
}

HRESULT NavigationCompletedEventArgs::do_get_HttpStatusCode(int* value) {
    return value_out(http_status_, value);
}

// The request is built from the member uri_, not from the parameter, whose text has been moved
// away.
WebResourceRequestedEventArgs::WebResourceRequestedEventArgs(
    std::wstring uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context)
    : uri_(std::move(uri)), context_(context), request_(new WebResourceRequest(uri_)) {}

// Call adds these fields to the record of each call on these arguments; the error records and the
// deferral below use them as well, so all of them name the same request.
void WebResourceRequestedEventArgs::identify(Json& record) const {
    record["uri"] = utf8(uri_);
    record["context"] = enum_value(context_);
}

// Ends the time for an answer and returns the response put so far, or null if there was none. From
// here on do_put_Response fails, so this is to be called only when the handlers and their
// deferrals are done.
WebResourceResponse* WebResourceRequestedEventArgs::finish() {
    finished_ = true;
    return response_;
}

HRESULT WebResourceRequestedEventArgs::do_get_Request(ICoreWebView2WebResourceRequest** request) {
    return hand_out(request_, static_cast<ICoreWebView2WebResourceRequest*>(request_), request);
}

HRESULT
WebResourceRequestedEventArgs::do_get_Response(ICoreWebView2WebResourceResponse** response) {
    return hand_out(response_, static_cast<ICoreWebView2WebResourceResponse*>(response_), response);
}

// Null is accepted and takes back an earlier response. A foreign object is refused before the
// lateness check, so a foreign response that is also late is logged as foreign.
HRESULT WebResourceRequestedEventArgs::do_put_Response(ICoreWebView2WebResourceResponse* response) {
    WebResourceResponse* ours = find<WebResourceResponse>(response);
    if (response && !ours) {
        Json record = log::error("foreign_response");
        identify(record);
        log::write(record);
        return E_INVALIDARG;
    }
    if (finished_) {
        // The request has gone on without it: the page never sees this answer.
        Json record = log::error("response_too_late");
        identify(record);
        log::write(record);
        return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    }
    // The new response is held before the old one is let go, so putting the same object twice
    // keeps it held throughout.
    if (ours)
        ours->hold();
    if (response_)
        response_->unhold();
    response_ = ours;
    return S_OK;
}

HRESULT WebResourceRequestedEventArgs::do_GetDeferral(ICoreWebView2Deferral** deferral) {
    // The record names the event and the request, so that a log entry about the deferral can be
    // traced to its uri.
    Json about;
    about["for"] = "WebResourceRequested";
    identify(about);
    return deferrable_.take_deferral(std::move(about), deferral);
}

HRESULT
WebResourceRequestedEventArgs::do_get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) {
    return value_out(context_, context);
}

HRESULT WebMessageReceivedEventArgs::do_get_Source(LPWSTR* value) {
    return copy_out(source_, value);
}

HRESULT WebMessageReceivedEventArgs::do_get_WebMessageAsJson(LPWSTR* value) {
    return copy_out(json_, value);
}

// Succeeds only if the message is a JSON string: "hi" in quotes comes out as hi without them,
// while 42 or an object gives E_INVALIDARG. The output is set to null first, so a caller that
// ignores the failure finds no stale pointer.
HRESULT WebMessageReceivedEventArgs::do_TryGetWebMessageAsString(LPWSTR* value) {
    if (!value)
        return E_POINTER;
    *value = nullptr;
    // With exceptions switched off, text that is not JSON gives a discarded value, which is not a
    // string and so ends in the same E_INVALIDARG.
    const Json message = Json::parse(utf8(json_), nullptr, false);
    if (!message.is_string())
        return E_INVALIDARG;
    return copy_out(wide(message.get<std::string>()), value);
}

HRESULT NewWindowRequestedEventArgs::do_get_Uri(LPWSTR* uri) {
    return copy_out(uri_, uri);
}

HRESULT NewWindowRequestedEventArgs::do_put_NewWindow(ICoreWebView2* window) {
    WebView* ours = find<WebView>(window);
    if (window && !ours) {
        Json record = log::error("foreign_new_window");
        log::write(record);
        return E_INVALIDARG;
    }
    new_window_ = ours;
    return S_OK;
}

HRESULT NewWindowRequestedEventArgs::do_get_NewWindow(ICoreWebView2** window) {
    // Before a window is put there is no object behind this pointer; the cast of a null pointer
    // stays null.
    return hand_out(new_window_, static_cast<ICoreWebView2*>(new_window_), window);
}

HRESULT NewWindowRequestedEventArgs::do_put_Handled(BOOL handled) {
    handled_ = handled != FALSE;
    return S_OK;
}

HRESULT NewWindowRequestedEventArgs::do_get_Handled(BOOL* handled) {
    return bool_out(handled_, handled);
}

HRESULT NewWindowRequestedEventArgs::do_get_IsUserInitiated(BOOL* value) {
    return bool_out(user_initiated_, value);
}

HRESULT NewWindowRequestedEventArgs::do_GetDeferral(ICoreWebView2Deferral** deferral) {
    // Only the uri marks the event here, so two requests for the same uri look alike in this
    // record.
    Json about;
    about["for"] = "NewWindowRequested";
    about["uri"] = utf8(uri_);
    return deferrable_.take_deferral(std::move(about), deferral);
}

HRESULT
ProcessFailedEventArgs::do_get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* value) {
    return value_out(kind_, value);
}

HRESULT ProcessFailedEventArgs::do_get_Reason(COREWEBVIEW2_PROCESS_FAILED_REASON* value) {
    return value_out(reason_, value);
}

HRESULT ProcessFailedEventArgs::do_get_ExitCode(int* value) {
    return value_out(exit_code_, value);
}

HRESULT ProcessFailedEventArgs::do_get_ProcessDescription(LPWSTR* value) {
    return copy_out(description_, value);
}

HRESULT PermissionRequestedEventArgs::do_get_Uri(LPWSTR* uri) {
    return copy_out(uri_, uri);
}

HRESULT PermissionRequestedEventArgs::do_get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* value) {
    return value_out(kind_, value);
}

HRESULT PermissionRequestedEventArgs::do_get_IsUserInitiated(BOOL* value) {
    return bool_out(user_initiated_, value);
}

HRESULT PermissionRequestedEventArgs::do_get_State(COREWEBVIEW2_PERMISSION_STATE* state) {
    return value_out(state_, state);
}

HRESULT PermissionRequestedEventArgs::do_put_State(COREWEBVIEW2_PERMISSION_STATE state) {
    // A number that is no permission state is refused, and the state set earlier stays.
    if (!enum_name(state))
        return E_INVALIDARG;
    state_ = state;
    return S_OK;
}

HRESULT PermissionRequestedEventArgs::do_GetDeferral(ICoreWebView2Deferral** deferral) {
    Json about;
    about["for"] = "PermissionRequested";
    about["uri"] = utf8(uri_);
    // The record is moved into the deferral, so it must be complete before this line.
    return deferrable_.take_deferral(std::move(about), deferral);
}

HRESULT DownloadStartingEventArgs::do_get_Cancel(BOOL* cancel) {
    return bool_out(cancel_, cancel);
}

HRESULT DownloadStartingEventArgs::do_put_Cancel(BOOL cancel) {
    // Only stores the wish; a later handler may set it back, and the last value put counts.
    cancel_ = cancel != FALSE;
    return S_OK;
}

HRESULT DownloadStartingEventArgs::do_get_ResultFilePath(LPWSTR* path) {
    return copy_out(result_file_path_, path);
}

// A path that is not full would depend on where the runtime runs: refused,
// so a program that puts a bare name fails here rather than passing unseen.
HRESULT DownloadStartingEventArgs::do_put_ResultFilePath(LPCWSTR path) {
    if (!path)
        return E_POINTER;
    const std::wstring_view given(path);
    // The length is tested first so that the indexing stays in range. C:\a.txt and C:/a.txt pass;
    // C:a.txt, which depends on the drive's current folder, has no slash in third place and fails.
    const bool on_drive =
        given.size() >= 3 && given[1] == L':' && (given[2] == L'\\' || given[2] == L'/');
    // Two leading backslashes mark a share, as in \\server\share\a.txt. A single one, as in
    // \a.txt, still depends on the current drive and is refused.
    const bool on_share = given.starts_with(L"\\\\");
    if (!on_drive && !on_share)
        return E_INVALIDARG;
    result_file_path_ = given;
    return S_OK;
}

HRESULT DownloadStartingEventArgs::do_get_Handled(BOOL* handled) {
    return bool_out(handled_, handled);
}

HRESULT DownloadStartingEventArgs::do_put_Handled(BOOL handled) {
    // Kept apart from cancel_: setting one leaves the other as it was.
    handled_ = handled != FALSE;
    return S_OK;
}

HRESULT DownloadStartingEventArgs::do_GetDeferral(ICoreWebView2Deferral** deferral) {
    Json about;
    about["for"] = "DownloadStarting";
    about["uri"] = utf8(uri_);
    return deferrable_.take_deferral(std::move(about), deferral);
}

HRESULT FrameCreatedEventArgs::do_get_Frame(ICoreWebView2Frame** frame) {
    // Gives out the existing frame object; nothing is created per call.
    return hand_out(frame_, static_cast<ICoreWebView2Frame*>(frame_), frame);
}

} // namespace standin
