#pragma once

#include "standin_interfaces.hpp"

#include <string>

namespace standin {

class WebView;

// A child frame the script creates; its id is the script's.
class Frame final : public FrameInterfaces {
  public:
    Frame(WebView& view, Json id, std::wstring name);
    void identify(Json& record) const override;
    HRESULT refusal(std::string_view method) const override;

    const Json& id() const { return id_; }
    bool destroyed() const { return destroyed_; }
    // Raises Destroyed; the frame's handlers go with it.
    void destroy();
    // The frame's document posts a message; false if nobody listens.
    bool receive_web_message(std::wstring source, std::wstring json);

  protected:
    HRESULT do_get_Name(LPWSTR* name) override;
    HRESULT do_IsDestroyed(BOOL* destroyed) override;
    HRESULT do_ExecuteScript(LPCWSTR script,
                             ICoreWebView2ExecuteScriptCompletedHandler* handler) override;
    HRESULT do_PostWebMessageAsJson(LPCWSTR json) override;
    HRESULT do_PostWebMessageAsString(LPCWSTR text) override;

  private:
    WebView& view_;
    Json id_;
    std::wstring name_;
    bool destroyed_ = false;
};

} // namespace standin
