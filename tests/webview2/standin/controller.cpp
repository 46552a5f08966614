/*
 * Keeps the options a web view is created with, and the controller that owns the web view's
 * settings and its closing. Setters only store checked values for the getters to read back; no
 * window is moved or painted here. A controller creates its WebView in its constructor, from a
 * copy of the option values. Both ways of closing, the program's Close and the loss of its last
 * references, meet in close, which shuts the view and then tells the environment, so that it can
 * decide whether the browser may end.
 */
#include "controller.hpp"

#include "call.hpp"
#include "environment.hpp"
#include "event_args.hpp"
#include "log.hpp"
#include "text.hpp"
#include "web_view.hpp"

namespace standin {

// Create calls log these values as their options, so the record shows what was in force at that
// moment.
Json ControllerOptions::describe() const {
    Json values;
    values["ProfileName"] = utf8(values_.profile_name);
    values["IsInPrivateModeEnabled"] = values_.in_private;
    values["ScriptLocale"] = utf8(values_.script_locale);
    values["DefaultBackgroundColor"] = color_value(values_.background);
    return values;
}

HRESULT ControllerOptions::do_get_ProfileName(LPWSTR* value) {
    return copy_out(values_.profile_name, value);
}

HRESULT ControllerOptions::do_put_ProfileName(LPCWSTR value) {
    // Null is stored as an empty name, which the Controller constructor later turns into
    // "Default".
    values_.profile_name = value ? value : L"";
    return S_OK;
}

HRESULT ControllerOptions::do_get_IsInPrivateModeEnabled(BOOL* value) {
    return bool_out(values_.in_private, value);
}

HRESULT ControllerOptions::do_put_IsInPrivateModeEnabled(BOOL value) {
    values_.in_private = value != FALSE;
    return S_OK;
}

HRESULT ControllerOptions::do_get_ScriptLocale(LPWSTR* value) {
    return copy_out(values_.script_locale, value);
}

HRESULT ControllerOptions::do_put_ScriptLocale(LPCWSTR value) {
    values_.script_locale = value ? value : L"";
    return S_OK;
}

HRESULT ControllerOptions::do_get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* value) {
    return value_out(values_.background, value);
}

HRESULT ControllerOptions::do_put_DefaultBackgroundColor(COREWEBVIEW2_COLOR value) {
    // As WebView2: a background is opaque or fully transparent.
    if (value.A != 0 && value.A != 255)
        return E_INVALIDARG;
    values_.background = value;
    return S_OK;
}

Controller::Controller(Environment& environment, HWND parent,
                       const ControllerOptions::Values& options,
                       const std::wstring& user_data_folder)
    : environment_(environment), parent_(parent), background_(options.background) {
    // Ties the controller to two states: the environment's, shared by all its objects, and its
    // own, which close marks.
    belong_to(environment.state(), &state_);
    // An empty profile name becomes "Default": with the user data folder C:\data, the view gets
    // C:\data\EBWebView\Default.
    const std::wstring profile = options.profile_name.empty() ? L"Default" : options.profile_name;
    web_view_ = new WebView(environment, *this, profile, options.in_private,
                            user_data_folder + L"\\EBWebView\\" + profile);
}

// Lets a second Close through to do_Close, where close returns early. Once the browser is gone,
// Close is judged like the other methods.
HRESULT Controller::refusal(std::string_view method) const {
    // Closing again is harmless, as long as the browser is there.
    if (method == "Close" && !environment_.gone())
        return S_OK;
    return Object::refusal(method);
}

void Controller::close(const char* how) {
    if (state_.closed)
        return;
    // Set before anything else, so a call back into close while handlers are being dropped returns
    // at once, and only one controller_closed event is logged.
    state_.closed = true;
    Json record = log::event("controller_closed");
    record["how"] = how;
    log::write(record);
    drop_subscriptions();
    web_view_->closed();
    // Comes last because the environment asks each controller whether it is closed; this one must
    // already answer yes.
    environment_.controller_closed();
}

void Controller::close_if_unreferenced() {
    // Both counts must be zero: a program that released the controller but still holds the web
    // view keeps it open.
    if (references() == 0 && web_view_->references() == 0)
        close("last_reference");
}

HRESULT Controller::do_get_IsVisible(BOOL* value) {
    return bool_out(visible_, value);
}

HRESULT Controller::do_put_IsVisible(BOOL value) {
    visible_ = value != FALSE;
    return S_OK;
}

HRESULT Controller::do_get_Bounds(RECT* bounds) {
    return value_out(bounds_, bounds);
}

HRESULT Controller::do_put_Bounds(RECT bounds) {
    bounds_ = bounds;
    return S_OK;
}

HRESULT Controller::do_get_ZoomFactor(double* value) {
    return value_out(zoom_, value);
}

HRESULT Controller::do_put_ZoomFactor(double value) {
    // Written as a negated comparison so that NaN is refused too; value <= 0 would let it through.
    if (!(value > 0))
        return E_INVALIDARG;
    zoom_ = value;
    return S_OK;
}

HRESULT Controller::do_SetBoundsAndZoomFactor(RECT bounds, double zoom) {
    // Checked before either field changes, so a refused zoom leaves the bounds as they were.
    if (!(zoom > 0))
        return E_INVALIDARG;
    bounds_ = bounds;
    zoom_ = zoom;
    return S_OK;
}

HRESULT Controller::do_MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) {
    // Only checks that the reason is a known enumerator; no focus moves.
    return enum_name(reason) ? S_OK : E_INVALIDARG;
}

HRESULT Controller::do_get_ParentWindow(HWND* parent) {
    return value_out(parent_, parent);
}

HRESULT Controller::do_put_ParentWindow(HWND parent) {
    parent_ = parent;
    return S_OK;
}

HRESULT Controller::do_NotifyParentWindowPositionChanged() {
    return S_OK;
}

HRESULT Controller::do_Close() {
    close("Close");
    return S_OK;
}

HRESULT Controller::do_get_CoreWebView2(ICoreWebView2** view) {
    return hand_out(web_view_, static_cast<ICoreWebView2*>(web_view_), view);
}

HRESULT Controller::do_get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* value) {
    return value_out(background_, value);
}

HRESULT Controller::do_put_DefaultBackgroundColor(COREWEBVIEW2_COLOR value) {
    // Same rule as for the options: alpha 0 or 255 passes, while 128 is refused and the old colour
    // stays.
    if (value.A != 0 && value.A != 255)
        return E_INVALIDARG;
    background_ = value;
    return S_OK;
}

HRESULT Controller::do_get_RasterizationScale(double* value) {
    return value_out(rasterization_scale_, value);
}

HRESULT Controller::do_put_RasterizationScale(double value) {
    if (!(value > 0))
        return E_INVALIDARG;
    rasterization_scale_ = value;
    return S_OK;
}

HRESULT Controller::do_get_ShouldDetectMonitorScaleChanges(BOOL* value) {
    return bool_out(detect_scale_changes_, value);
}

HRESULT Controller::do_put_ShouldDetectMonitorScaleChanges(BOOL value) {
    detect_scale_changes_ = value != FALSE;
    return S_OK;
}

HRESULT Controller::do_get_BoundsMode(COREWEBVIEW2_BOUNDS_MODE* value) {
    return value_out(bounds_mode_, value);
}

HRESULT Controller::do_put_BoundsMode(COREWEBVIEW2_BOUNDS_MODE value) {
    // A number without an enumerator is refused, so bounds_mode_ holds only named modes.
    if (!enum_name(value))
        return E_INVALIDARG;
    bounds_mode_ = value;
    return S_OK;
}

HRESULT Controller::do_get_AllowExternalDrop(BOOL* value) {
    return bool_out(external_drop_, value);
}

HRESULT Controller::do_put_AllowExternalDrop(BOOL value) {
    external_drop_ = value != FALSE;
    return S_OK;
}

} // namespace standin
