/*
 * Carries the facts of one raised event to the program's handlers and, for some events, the
 * program's answer back. The raising code builds an args object and passes it to each handler,
 * which reads it through the COM getters behind the do_ methods. Where a handler may answer, the
 * answer sits in a member with a neutral starting value, and the raising code reads it through a
 * plain accessor. Args that hold a Deferrable can be answered after the handler has returned, so
 * their accessors are final only once the deferral is complete.
 */
#pragma once

#include "resources.hpp"
#include "standin_interfaces.hpp"

#include <cstdint>
#include <string>

namespace standin {

// Only pointers to these two classes appear below, so naming them is enough and their headers need
// not be included here.
class Frame;
class WebView;

class NavigationStartingEventArgs final : public NavigationStartingEventArgsInterfaces {
  public:
    NavigationStartingEventArgs(std::wstring uri, bool user_initiated, bool redirected,
                                std::uint64_t navigation_id);
    // Gives the flag as it stands now, so it is the handlers' answer only after they have all run;
    // it is false if none of them cancelled.
    bool cancelled() const { return cancel_; }

  protected:
    HRESULT do_get_Uri(LPWSTR* uri) override;
    HRESULT do_get_IsUserInitiated(BOOL* value) override;
    HRESULT do_get_IsRedirected(BOOL* value) override;
    HRESULT do_get_RequestHeaders(ICoreWebView2HttpRequestHeaders** headers) override;
    HRESULT do_get_Cancel(BOOL* cancel) override;
    HRESULT do_put_Cancel(BOOL cancel) override;
    HRESULT do_get_NavigationId(UINT64* id) override;

  private:
    std::wstring uri_;
    bool user_initiated_;
    bool redirected_;
    std::uint64_t navigation_id_;
    bool cancel_ = false;
    // A plain pointer, so destroying the args does not release the headers; their lifetime has to
    // be kept elsewhere.
    HttpRequestHeaders* headers_ = nullptr;
};

class SourceChangedEventArgs final : public SourceChangedEventArgsInterfaces {
  public:
    explicit SourceChangedEventArgs(bool new_document) : new_document_(new_document) {}

  protected:
    HRESULT do_get_IsNewDocument(BOOL* value) override;

  private:
    // Has no default value, so the one-argument constructor is what keeps it from being read
    // uninitialised.
    bool new_document_;
};

// The navigation id is what ties this event to the others of the same navigation, so the raising
// code has to pass the same number to each of them.
class ContentLoadingEventArgs final : public ContentLoadingEventArgsInterfaces {
  public:
    ContentLoadingEventArgs(bool error_page, std::uint64_t navigation_id)
        : error_page_(error_page), navigation_id_(navigation_id) {}

  protected:
    HRESULT do_get_IsErrorPage(BOOL* value) override;
    HRESULT do_get_NavigationId(UINT64* value) override;

  private:
    bool error_page_;
    std::uint64_t navigation_id_;
};

class DOMContentLoadedEventArgs final : public DOMContentLoadedEventArgsInterfaces {
  public:
    explicit DOMContentLoadedEventArgs(std::uint64_t navigation_id)
        : navigation_id_(navigation_id) {}

  protected:
    HRESULT do_get_NavigationId(UINT64* value) override;

  private:
    std::uint64_t navigation_id_;
};

class NavigationCompletedEventArgs final : public NavigationCompletedEventArgsInterfaces {
  public:
    // Nothing here ties success to status or to the HTTP code. The caller has to pass values that
    // agree, because each is stored and reported by itself.
    NavigationCompletedEventArgs(bool success, COREWEBVIEW2_WEB_ERROR_STATUS status,
                                 std::uint64_t navigation_id, int http_status)
        : success_(success), status_(status), navigation_id_(navigation_id),
          http_status_(http_status) {}

  protected:
    HRESULT do_get_IsSuccess(BOOL* value) override;
    HRESULT do_get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* value) override;
    HRESULT do_get_NavigationId(UINT64* value) override;
    HRESULT do_get_HttpStatusCode(int* value) override;

  private:
    bool success_;
    COREWEBVIEW2_WEB_ERROR_STATUS status_;
    std::uint64_t navigation_id_;
    int http_status_;
};

// The program answers a request by putting a response, either inside its handler or later under a
// deferral. The raising code collects that answer through finish(), which closes the time for
// answering.
class WebResourceRequestedEventArgs final : public WebResourceRequestedEventArgsInterfaces {
  public:
    WebResourceRequestedEventArgs(std::wstring uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context);
    void identify(Json& record) const override;
    Deferrable& deferrable() { return deferrable_; }
    // The runtime has read the answer: a later one is too late.
    WebResourceResponse* finish();

  protected:
    HRESULT do_get_Request(ICoreWebView2WebResourceRequest** request) override;
    HRESULT do_get_Response(ICoreWebView2WebResourceResponse** response) override;
    HRESULT do_put_Response(ICoreWebView2WebResourceResponse* response) override;
    HRESULT do_GetDeferral(ICoreWebView2Deferral** deferral) override;
    HRESULT do_get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) override;

  private:
    std::wstring uri_;
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT context_;
    // Has no default value, unlike response_, so the constructor must set it. A null response_
    // means that the program has given no answer.
    WebResourceRequest* request_;
    WebResourceResponse* response_ = nullptr;
    Deferrable deferrable_;
    bool finished_ = false;
};

class WebMessageReceivedEventArgs final : public WebMessageReceivedEventArgsInterfaces {
  public:
    // Both strings are taken by value and moved, so a caller that moves its own strings in pays
    // for no copy.
    WebMessageReceivedEventArgs(std::wstring source, std::wstring json)
        : source_(std::move(source)), json_(std::move(json)) {}

  protected:
    HRESULT do_get_Source(LPWSTR* value) override;
    HRESULT do_get_WebMessageAsJson(LPWSTR* value) override;
    HRESULT do_TryGetWebMessageAsString(LPWSTR* value) override;

  private:
    std::wstring source_;
    // The message is kept only as JSON text, so the string getter has nothing else to work from.
    // In JSON the string hi is written with its quotes, while the number 5 is not a string at all.
    std::wstring json_;
};

class NewWindowRequestedEventArgs final : public NewWindowRequestedEventArgsInterfaces {
  public:
    NewWindowRequestedEventArgs(std::wstring uri, bool user_initiated)
        : uri_(std::move(uri)), user_initiated_(user_initiated) {}
    Deferrable& deferrable() { return deferrable_; }
    bool handled() const { return handled_; }
    // Null means that no handler supplied a window. This is separate from handled(), so the
    // raising code has to look at both to know what the program decided.
    WebView* new_window() const { return new_window_; }

  protected:
    HRESULT do_get_Uri(LPWSTR* uri) override;
    HRESULT do_put_NewWindow(ICoreWebView2* window) override;
    HRESULT do_get_NewWindow(ICoreWebView2** window) override;
    HRESULT do_put_Handled(BOOL handled) override;
    HRESULT do_get_Handled(BOOL* handled) override;
    HRESULT do_get_IsUserInitiated(BOOL* value) override;
    HRESULT do_GetDeferral(ICoreWebView2Deferral** deferral) override;

  private:
    std::wstring uri_;
    bool user_initiated_;
    bool handled_ = false;
    WebView* new_window_ = nullptr;
    // Held by value, so it lives exactly as long as the args; the args must therefore outlast a
    // deferral that the program has taken.
    Deferrable deferrable_;
};

class ProcessFailedEventArgs final : public ProcessFailedEventArgsInterfaces {
  public:
    // The refusal override below returns S_OK whatever the method name is, so the state check that
    // other objects make before a call never turns down a getter of these args.
    ProcessFailedEventArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind,
                           COREWEBVIEW2_PROCESS_FAILED_REASON reason, int exit_code,
                           std::wstring description)
        : kind_(kind), reason_(reason), exit_code_(exit_code),
          description_(std::move(description)) {}
    // The browser process is gone, but its failure is still told.
    HRESULT refusal(std::string_view) const override { return S_OK; }

  protected:
    HRESULT do_get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* value) override;
    HRESULT do_get_Reason(COREWEBVIEW2_PROCESS_FAILED_REASON* value) override;
    HRESULT do_get_ExitCode(int* value) override;
    HRESULT do_get_ProcessDescription(LPWSTR* value) override;

  private:
    COREWEBVIEW2_PROCESS_FAILED_KIND kind_;
    COREWEBVIEW2_PROCESS_FAILED_REASON reason_;
    int exit_code_;
    std::wstring description_;
};

class PermissionRequestedEventArgs final : public PermissionRequestedEventArgsInterfaces {
  public:
    PermissionRequestedEventArgs(std::wstring uri, COREWEBVIEW2_PERMISSION_KIND kind,
                                 bool user_initiated)
        : uri_(std::move(uri)), kind_(kind), user_initiated_(user_initiated) {}
    Deferrable& deferrable() { return deferrable_; }
    COREWEBVIEW2_PERMISSION_STATE state() const { return state_; }

  protected:
    HRESULT do_get_Uri(LPWSTR* uri) override;
    HRESULT do_get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* value) override;
    HRESULT do_get_IsUserInitiated(BOOL* value) override;
    HRESULT do_get_State(COREWEBVIEW2_PERMISSION_STATE* state) override;
    HRESULT do_put_State(COREWEBVIEW2_PERMISSION_STATE state) override;
    HRESULT do_GetDeferral(ICoreWebView2Deferral** deferral) override;

  private:
    std::wstring uri_;
    COREWEBVIEW2_PERMISSION_KIND kind_;
    bool user_initiated_;
    // DEFAULT is neither allow nor deny. If no handler sets a state, state() still returns it, and
    // the raising code can tell that the program made no choice.
    COREWEBVIEW2_PERMISSION_STATE state_ = COREWEBVIEW2_PERMISSION_STATE_DEFAULT;
    Deferrable deferrable_;
};

class DownloadStartingEventArgs final : public DownloadStartingEventArgsInterfaces {
  public:
    DownloadStartingEventArgs(std::wstring uri, std::wstring result_file_path)
        : uri_(std::move(uri)), result_file_path_(std::move(result_file_path)) {}
    Deferrable& deferrable() { return deferrable_; }
    // Returns a reference to the member, not a copy, so it is valid only while the args live. The
    // member starts as the path given to the constructor and is the same one the program's setter
    // is there to replace.
    const std::wstring& result_file_path() const { return result_file_path_; }
    // Cancelled and handled are two separate flags, both false at first, so neither one implies
    // the other.
    bool cancelled() const { return cancel_; }
    bool handled() const { return handled_; }

  protected:
    HRESULT do_get_Cancel(BOOL* cancel) override;
    HRESULT do_put_Cancel(BOOL cancel) override;
    HRESULT do_get_ResultFilePath(LPWSTR* path) override;
    HRESULT do_put_ResultFilePath(LPCWSTR path) override;
    HRESULT do_get_Handled(BOOL* handled) override;
    HRESULT do_put_Handled(BOOL handled) override;
    HRESULT do_GetDeferral(ICoreWebView2Deferral** deferral) override;

  private:
    std::wstring uri_;
    std::wstring result_file_path_;
    bool cancel_ = false;
    bool handled_ = false;
    Deferrable deferrable_;
};

class FrameCreatedEventArgs final : public FrameCreatedEventArgsInterfaces {
  public:
    explicit FrameCreatedEventArgs(Frame* frame) : frame_(frame) {}

  protected:
    HRESULT do_get_Frame(ICoreWebView2Frame** frame) override;

  private:
    // No reference is taken on the frame here, so it has to outlive the args.
    Frame* frame_;
};

// Writes a BOOL out parameter.
inline HRESULT bool_out(bool value, BOOL* out) {
    // A null out pointer is reported to the caller as E_POINTER, as COM getters do, and nothing is
    // written.
    if (!out)
        return E_POINTER;
    *out = value ? TRUE : FALSE;
    return S_OK;
}
// T is deduced from both arguments, so their types must match exactly. A std::uint64_t with a
// UINT64* compiles, while an int with a UINT64* does not, which stops a silent conversion.
template <typename T> HRESULT value_out(T value, T* out) {
    if (!out)
        return E_POINTER;
    *out = value;
    return S_OK;
}

} // namespace standin
