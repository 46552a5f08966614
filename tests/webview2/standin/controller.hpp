/*
 * Declares the options a program fills in before creating a web view, and the controller made from
 * them. The environment copies the options' Values and passes them to the Controller constructor,
 * which keeps the background and gives the profile and private mode to its WebView. The
 * controller's ViewState records whether it is closed; the environment reads that through closed
 * when deciding about the browser process. Closing is final: nothing here sets the state back.
 */
#pragma once

#include "standin_interfaces.hpp"

#include <string>

namespace standin {

class Environment;
class WebView;

class ControllerOptions final : public ControllerOptionsInterfaces {
  public:
    // A plain copyable set, apart from the COM object: a creation under way works on its own copy,
    // so later changes to the options do not reach it.
    struct Values {
        std::wstring profile_name;
        bool in_private = false;
        std::wstring script_locale;
        // Alpha comes first, then red, green and blue: opaque white.
        COREWEBVIEW2_COLOR background{255, 255, 255, 255};
    };

    ControllerOptions() = default;
    const Values& values() const { return values_; }
    Json describe() const;

  protected:
    HRESULT do_get_ProfileName(LPWSTR* value) override;
    HRESULT do_put_ProfileName(LPCWSTR value) override;
    HRESULT do_get_IsInPrivateModeEnabled(BOOL* value) override;
    HRESULT do_put_IsInPrivateModeEnabled(BOOL value) override;
    HRESULT do_get_ScriptLocale(LPWSTR* value) override;
    HRESULT do_put_ScriptLocale(LPCWSTR value) override;
    HRESULT do_get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* value) override;
    HRESULT do_put_DefaultBackgroundColor(COREWEBVIEW2_COLOR value) override;

  private:
    Values values_;
};

class Controller final : public ControllerInterfaces {
  public:
    Controller(Environment& environment, HWND parent, const ControllerOptions::Values& options,
               const std::wstring& user_data_folder);

    WebView& web_view() { return *web_view_; }
    Environment& environment() { return environment_; }
    // Points into this controller, so it is valid only as long as the controller is.
    const ViewState* state() const { return &state_; }
    // Stays true once close has run; the environment counts a controller as open until then.
    bool closed() const { return state_.closed; }
    // Closes the web view (Close, or the program's last reference gone): its
    // handlers are released and its methods fail from now on.
    void close(const char* how);
    // The program holds neither the controller nor its web view any more.
    void close_if_unreferenced();
    // Differs from the base rule in one case: Close is accepted again after closing while the
    // browser lives.
    HRESULT refusal(std::string_view method) const override;

  protected:
    HRESULT do_get_IsVisible(BOOL* value) override;
    HRESULT do_put_IsVisible(BOOL value) override;
    HRESULT do_get_Bounds(RECT* bounds) override;
    HRESULT do_put_Bounds(RECT bounds) override;
    HRESULT do_get_ZoomFactor(double* value) override;
    HRESULT do_put_ZoomFactor(double value) override;
    HRESULT do_SetBoundsAndZoomFactor(RECT bounds, double zoom) override;
    HRESULT do_MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) override;
    HRESULT do_get_ParentWindow(HWND* parent) override;
    HRESULT do_put_ParentWindow(HWND parent) override;
    HRESULT do_NotifyParentWindowPositionChanged() override;
    HRESULT do_Close() override;
    HRESULT do_get_CoreWebView2(ICoreWebView2** view) override;
    HRESULT do_get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* value) override;
    HRESULT do_put_DefaultBackgroundColor(COREWEBVIEW2_COLOR value) override;
    HRESULT do_get_RasterizationScale(double* value) override;
    HRESULT do_put_RasterizationScale(double value) override;
    HRESULT do_get_ShouldDetectMonitorScaleChanges(BOOL* value) override;
    HRESULT do_put_ShouldDetectMonitorScaleChanges(BOOL value) override;
    HRESULT do_get_BoundsMode(COREWEBVIEW2_BOUNDS_MODE* value) override;
    HRESULT do_put_BoundsMode(COREWEBVIEW2_BOUNDS_MODE value) override;
    HRESULT do_get_AllowExternalDrop(BOOL* value) override;
    HRESULT do_put_AllowExternalDrop(BOOL value) override;
    // The controller's own count reaching zero is not enough to close it; the web view's count is
    // looked at as well.
    void references_gone() override { close_if_unreferenced(); }

  private:
    // Held by reference, and called at the end of close, so the environment has to outlive the
    // controller's closing.
    Environment& environment_;
    ViewState state_;
    // Set once in the constructor and not replaced, so web_view may dereference it without a
    // check, even after closing.
    WebView* web_view_;
    HWND parent_;
    RECT bounds_{};
    bool visible_ = true;
    double zoom_ = 1.0;
    // Has no default here: the constructor takes it from the option values.
    COREWEBVIEW2_COLOR background_;
    double rasterization_scale_ = 1.0;
    bool detect_scale_changes_ = true;
    COREWEBVIEW2_BOUNDS_MODE bounds_mode_ = COREWEBVIEW2_BOUNDS_MODE_USE_RAW_PIXELS;
    bool external_drop_ = true;
};

} // namespace standin
