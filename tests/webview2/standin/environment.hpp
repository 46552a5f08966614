#pragma once

#include "browser_process.hpp"
#include "standin_interfaces.hpp"

#include <string>
#include <vector>

namespace standin {

class Controller;
class ControllerOptions;
class WebView;

class Environment final : public EnvironmentInterfaces {
  public:
    explicit Environment(std::wstring user_data_folder);

    BrowserProcess& browser() { return browser_; }
    const BrowserState* state() const { return &state_; }
    bool gone() const { return state_.gone; }
    // The browser process has failed (BROWSER_PROCESS_EXITED): it is killed
    // and this environment's objects are defunct from now on.
    void browser_failed();
    // One of its controllers has closed.
    void controller_closed();
    std::vector<WebView*> web_views() const;

  protected:
    HRESULT do_CreateCoreWebView2Controller(
        HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override;
    HRESULT do_CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason,
                                         LPCWSTR headers,
                                         ICoreWebView2WebResourceResponse** response) override;
    HRESULT do_get_BrowserVersionString(LPWSTR* version) override;
    HRESULT do_get_UserDataFolder(LPWSTR* folder) override;
    HRESULT
    do_CreateCoreWebView2ControllerOptions(ICoreWebView2ControllerOptions** options) override;
    HRESULT do_CreateCoreWebView2ControllerWithOptions(
        HWND parent, ICoreWebView2ControllerOptions* options,
        ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) override;
    void references_gone() override;

  private:
    HRESULT create_controller(HWND parent, const ControllerOptions* options,
                              ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler,
                              const char* method);
    // The browser ends once no web view needs it and nobody can make one.
    void end_browser_if_unused();

    BrowserState state_;
    BrowserProcess browser_;
    std::wstring user_data_folder_;
    std::vector<Controller*> controllers_;
    int pending_controllers_ = 0;
};

// The version this stand-in plays.
inline constexpr wchar_t browser_version[] = L"144.0.3719.77";

} // namespace standin
