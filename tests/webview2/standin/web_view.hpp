/*
 * Declares a web view driven from two sides: the program calls it through the do_ overrides, and
 * the test's script plays the page through the public methods. One navigation at a time is held in
 * current_. Its steps are private methods that take the navigation's id, the form next_step needs
 * to run them later and to skip them once another navigation has taken over or none is left.
 * History, filters and scripts belong to the single view and are not shared.
 */
#pragma once

#include "standin_interfaces.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace standin {

// Declarations are enough because the members are only pointers and references; code that uses the
// objects includes their headers.
class Controller;
class Environment;
class Frame;
class Profile;
class Settings;

// Holds its environment and controller by reference, so both must outlive it.
class WebView final : public WebViewInterfaces {
  public:
    WebView(Environment& environment, Controller& controller, std::wstring profile_name,
            bool in_private, std::wstring profile_path);

    Environment& environment() { return environment_; }
    Controller& controller() { return controller_; }
    // The object belongs to this view: it fails once the view is closed or
    // the browser gone.
    void adopt(Object& object) const;
    // Either end is enough: a closed controller or a browser that is gone. newest_live_web_view
    // passes over such views.
    bool live() const;
    // Refers to the member itself, so a caller that needs the address across a navigation must
    // copy it.
    const std::wstring& source() const { return source_; }
    // The controller has closed: the view's and its frames' handlers go.
    void closed();

    // What the page (the script) does.
    void navigate(std::wstring uri, bool user_initiated, bool redirect);
    void request_resource(std::wstring uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context);
    void receive_web_message(std::wstring source, std::wstring json, const Json& frame);
    void create_frame(Json id, std::wstring name);
    void destroy_frame(const Json& id);
    void request_new_window(std::wstring uri, bool user_initiated);
    void request_window_close();
    void report_process_failure(COREWEBVIEW2_PROCESS_FAILED_KIND kind,
                                COREWEBVIEW2_PROCESS_FAILED_REASON reason, int exit_code,
                                std::wstring description);
    void request_permission(std::wstring uri, COREWEBVIEW2_PERMISSION_KIND kind,
                            bool user_initiated);
    void start_download(std::wstring uri, std::wstring result_file_path);

  protected:
    HRESULT do_get_Settings(ICoreWebView2Settings** settings) override;
    HRESULT do_get_Source(LPWSTR* uri) override;
    HRESULT do_Navigate(LPCWSTR uri) override;
    HRESULT do_AddScriptToExecuteOnDocumentCreated(
        LPCWSTR script,
        ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) override;
    HRESULT do_RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) override;
    HRESULT do_ExecuteScript(LPCWSTR script,
                             ICoreWebView2ExecuteScriptCompletedHandler* handler) override;
    HRESULT do_Reload() override;
    HRESULT do_PostWebMessageAsJson(LPCWSTR json) override;
    HRESULT do_PostWebMessageAsString(LPCWSTR text) override;
    HRESULT do_get_BrowserProcessId(UINT32* id) override;
    HRESULT do_get_CanGoBack(BOOL* value) override;
    HRESULT do_get_CanGoForward(BOOL* value) override;
    HRESULT do_GoBack() override;
    HRESULT do_GoForward() override;
    HRESULT do_Stop() override;
    HRESULT do_get_DocumentTitle(LPWSTR* title) override;
    HRESULT do_get_ContainsFullScreenElement(BOOL* value) override;
    HRESULT
    do_AddWebResourceRequestedFilter(const LPCWSTR uri,
                                     const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override;
    HRESULT
    do_RemoveWebResourceRequestedFilter(const LPCWSTR uri,
                                        const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override;
    HRESULT do_get_Environment(ICoreWebView2Environment** environment) override;
    HRESULT do_get_IsSuspended(BOOL* value) override;
    HRESULT do_get_IsMuted(BOOL* value) override;
    HRESULT do_put_IsMuted(BOOL value) override;
    HRESULT do_get_IsDocumentPlayingAudio(BOOL* value) override;
    HRESULT do_get_StatusBarText(LPWSTR* value) override;
    HRESULT do_get_Profile(ICoreWebView2Profile** profile) override;
    void references_gone() override;

  private:
    // A plain value that can be copied out of current_, as do_Stop does to report a navigation it
    // has already cleared. The id tells two loads of the same address apart.
    struct Navigation {
        std::uint64_t id;
        std::wstring uri;
        bool user_initiated;
        bool redirect;
        // True for Navigate, Reload, GoBack and GoForward.
        bool by_program;
        int history_step; // 0: a new entry; -1, +1: back, forward
    };
    struct Filter {
        // Kept exactly as the program gave it, since removal looks for the same text.
        std::wstring pattern;
        COREWEBVIEW2_WEB_RESOURCE_CONTEXT context;
    };

    // Creates the object if there is none; closed() tests settings_ directly so that closing does
    // not make one.
    Settings& settings();
    void start_navigation(std::wstring uri, bool user_initiated, bool redirect, bool by_program,
                          int history_step);
    // Runs the step later if the navigation is still the current one.
    void next_step(std::uint64_t id, void (WebView::*step)(std::uint64_t));
    // This step and those after it share one signature, so next_step can take any of them as a
    // member pointer.
    void navigation_starting(std::uint64_t id);
    void route_document(std::uint64_t id);
    void commit(std::uint64_t id);
    void content_loading(std::uint64_t id);
    void history_changed(std::uint64_t id);
    void dom_content_loaded(std::uint64_t id);
    void completed(std::uint64_t id);
    // Takes the navigation by value because it may no longer be in current_, as after do_Stop.
    void finish_navigation(Navigation navigation, bool success,
                           COREWEBVIEW2_WEB_ERROR_STATUS status, int http_status);
    bool routed(const std::wstring& uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) const;
    // Raises WebResourceRequested; `done` gets the answer's status, or
    // nothing if the program gave none (the request then went to the network).
    void ask_program(std::wstring uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
                     std::function<void(std::optional<int>)> done);
    void destroy_frames();

    Environment& environment_;
    Controller& controller_;
    // Null until settings() is first called.
    Settings* settings_ = nullptr;
    Profile* profile_;
    // The address before the first navigation, while history_ is still empty.
    std::wstring source_ = L"about:blank";
    std::vector<std::wstring> history_;
    // Also 0 when history_ is empty, so compare with the size before using it as an index.
    std::size_t history_index_ = 0;
    // Empty when nothing is loading; do_Stop and closed() empty it early.
    std::optional<Navigation> current_;
    int answer_status_ = 200; // the current navigation's
    std::uint64_t next_navigation_id_ = 1;
    // Kept in the order added, duplicates included.
    std::vector<Filter> filters_;
    // Script text by the id the program was given.
    std::map<std::wstring, std::wstring> scripts_;
    // Only counts up, so a removed script's id never comes to mean another script.
    int next_script_id_ = 1;
    std::vector<Frame*> frames_;
    bool muted_ = false;
};

// The web view the script plays on: the newest one still live.
WebView* newest_live_web_view();

} // namespace standin
