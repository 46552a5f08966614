/*
 * Answers the program's calls on a web view from the view's own state: address, history, scripts,
 * filters and mute flag. Calls that move the page hand over to start_navigation with the history
 * step they mean, and a stopped navigation or a registered script is reported from a posted step,
 * not inside the call. The settings and the profile are tied to the view through adopt, and
 * closed() drops their handlers along with the view's and the frames'.
 */
#include "web_view.hpp"

#include "call.hpp"
#include "controller.hpp"
#include "dispatcher.hpp"
#include "environment.hpp"
#include "event_args.hpp"
#include "events.hpp"
#include "frames.hpp"
#include "log.hpp"
#include "settings.hpp"
#include "text.hpp"

#include <memory>

namespace standin {

WebView::WebView(Environment& environment, Controller& controller, std::wstring profile_name,
                 bool in_private, std::wstring profile_path)
    : environment_(environment), controller_(controller),
      profile_(new Profile(std::move(profile_name), in_private, std::move(profile_path))) {
    adopt(*this);
    // The profile exists from the start, so closed() can use it without the null test the settings
    // need.
    adopt(*profile_);
}

void WebView::adopt(Object& object) const {
    object.belong_to(environment_.state(), controller_.state());
}

bool WebView::live() const {
    return !controller_.closed() && !environment_.gone();
}

void WebView::closed() {
    // Emptied first, so that navigation steps still waiting no longer find their navigation
    // current.
    current_.reset();
    drop_subscriptions();
    if (settings_)
        settings_->drop_subscriptions();
    profile_->drop_subscriptions();
    for (Frame* frame : frames_)
        frame->drop_subscriptions();
}

void WebView::references_gone() {
    controller_.close_if_unreferenced();
}

Settings& WebView::settings() {
    // Made on first use and then kept, so repeated calls give the program the same object; adopted
    // before anyone sees it.
    if (!settings_) {
        settings_ = new Settings;
        adopt(*settings_);
    }
    return *settings_;
}

HRESULT WebView::do_get_Settings(ICoreWebView2Settings** out) {
    Settings& made = settings();
    return hand_out(&made, static_cast<ICoreWebView2Settings*>(&made), out);
}

HRESULT WebView::do_get_Profile(ICoreWebView2Profile** out) {
    return hand_out(profile_, static_cast<ICoreWebView2Profile*>(profile_), out);
}

HRESULT WebView::do_get_Environment(ICoreWebView2Environment** out) {
    return hand_out(&environment_, static_cast<ICoreWebView2Environment*>(&environment_), out);
}

HRESULT WebView::do_get_Source(LPWSTR* uri) {
    const HRESULT result = copy_out(source_, uri);
    // Noted only after a successful copy, so the record shows no address that the program did not
    // get.
    if (SUCCEEDED(result))
        Call::note("value", utf8(source_));
    return result;
}

HRESULT WebView::do_Navigate(LPCWSTR uri) {
    // Null is tested first because a wstring_view cannot be built from it. "example.com" has no
    // scheme and is refused.
    if (!uri || !is_absolute_uri(uri))
        return E_INVALIDARG;
    start_navigation(uri, false, false, true, 0);
    return S_OK;
}

HRESULT WebView::do_Reload() {
    start_navigation(source_, false, false, true, 0);
    return S_OK;
}

HRESULT WebView::do_Stop() {
    if (current_) {
        // Copied before the reset: the posted step needs the id and address when current_ is
        // already empty. With nothing under way, Stop posts nothing and still succeeds.
        Navigation stopped = *current_;
        current_.reset();
        post([this, stopped] {
            finish_navigation(stopped, false, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED, 0);
        });
    }
    return S_OK;
}

HRESULT WebView::do_get_CanGoBack(BOOL* value) {
    return bool_out(history_index_ > 0, value);
}

HRESULT WebView::do_get_CanGoForward(BOOL* value) {
    // One is added to the index, not taken from the size, which would wrap round on an empty
    // history. With three entries, index 1 gives 2 < 3, index 2 gives 3 < 3.
    return bool_out(history_index_ + 1 < history_.size(), value);
}

HRESULT WebView::do_GoBack() {
    // The index is not moved here; the -1 travels with the navigation. At the oldest entry the
    // call does nothing and succeeds.
    if (history_index_ > 0)
        start_navigation(history_[history_index_ - 1], false, false, true, -1);
    return S_OK;
}

HRESULT WebView::do_GoForward() {
    if (history_index_ + 1 < history_.size())
        start_navigation(history_[history_index_ + 1], false, false, true, +1);
    return S_OK;
}

HRESULT WebView::do_get_DocumentTitle(LPWSTR* title) {
    // No page is rendered; a page without a title is titled by its address.
    return copy_out(source_, title);
}

HRESULT WebView::do_get_ContainsFullScreenElement(BOOL* value) {
    return bool_out(false, value);
}

HRESULT WebView::do_get_IsSuspended(BOOL* value) {
    return bool_out(false, value);
}

HRESULT WebView::do_get_IsMuted(BOOL* value) {
    return bool_out(muted_, value);
}

HRESULT WebView::do_put_IsMuted(BOOL value) {
    muted_ = value != FALSE;
    return S_OK;
}

HRESULT WebView::do_get_IsDocumentPlayingAudio(BOOL* value) {
    return bool_out(false, value);
}

HRESULT WebView::do_get_StatusBarText(LPWSTR* value) {
    return copy_out(L"", value);
}

HRESULT WebView::do_get_BrowserProcessId(UINT32* id) {
    if (!id)
        return E_POINTER;
    *id = environment_.browser().id();
    Call::note("value", *id);
    return S_OK;
}

HRESULT WebView::do_AddScriptToExecuteOnDocumentCreated(
    LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) {
    if (!script)
        return E_INVALIDARG;
    // Ids are "1", "2" and so on, and are not reused after a removal.
    const std::wstring id = std::to_wstring(next_script_id_++);
    scripts_[id] = script;
    Call::note("id", utf8(id));
    // The handler is optional; the script is registered by now either way.
    if (!handler)
        return S_OK;
    auto held = std::make_shared<ProgramRef>(handler, *this, "AddScriptToExecuteOnDocumentCreated",
                                             ProgramRef::Listed::completion);
    post([this, held, id] {
        // Recorded before the handler runs, so whatever the handler causes comes later in the
        // record.
        record_completion(this, "AddScriptToExecuteOnDocumentCreated", S_OK, {{"id", utf8(id)}});
        held->as<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>()->Invoke(
            S_OK, id.c_str());
        held->reset();
    });
    return S_OK;
}

HRESULT WebView::do_RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) {
    if (!id)
        return E_INVALIDARG;
    // An unknown id erases nothing and still succeeds.
    scripts_.erase(id);
    return S_OK;
}

HRESULT WebView::do_ExecuteScript(LPCWSTR script,
                                  ICoreWebView2ExecuteScriptCompletedHandler* handler) {
    if (!script)
        return E_INVALIDARG;
    // The script's text is not passed on, so the answer cannot depend on it.
    return answer_script_later(*this, handler);
}

HRESULT WebView::do_PostWebMessageAsJson(LPCWSTR json) {
    return is_json(json) ? S_OK : E_INVALIDARG;
}

HRESULT WebView::do_PostWebMessageAsString(LPCWSTR text) {
    return text ? S_OK : E_INVALIDARG;
}

HRESULT WebView::do_AddWebResourceRequestedFilter(const LPCWSTR uri,
                                                  const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
    // enum_name doubles as the range check: a context without a name is refused.
    if (!uri || !enum_name(context))
        return E_INVALIDARG;
    filters_.push_back({uri, context});
    return S_OK;
}

HRESULT
WebView::do_RemoveWebResourceRequestedFilter(const LPCWSTR uri,
                                             const COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
    if (!uri)
        return E_INVALIDARG;
    for (auto it = filters_.begin(); it != filters_.end(); ++it) {
        // Patterns are compared as plain text, wildcards included, and one match is removed per
        // call; a filter added twice needs two removals.
        if (it->pattern == uri && it->context == context) {
            filters_.erase(it);
            return S_OK;
        }
    }
    return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
}

WebView* newest_live_web_view() {
    // Searching from the back finds the newest view only as long as all_objects lists objects in
    // order of creation.
    const std::vector<Object*> objects = all_objects();
    for (auto it = objects.rbegin(); it != objects.rend(); ++it)
        if (auto* view = dynamic_cast<WebView*>(*it); view && view->live())
            return view;
    return nullptr;
}

} // namespace standin
