/*
 * Hands the WebView2 runtime its creation options through a hand-written COM object. The factory
 * copies the plan into the object as UTF-16, and the string getters return each text in a fresh
 * block the caller frees. Both interfaces share one reference count, and the object deletes itself
 * when that count reaches zero.
 */
#include "shell/windows/environment_options.hpp"

#include "platform/windows/utf16.hpp"

#include <atomic>
#include <cstring>
#include <string>

namespace quorvan::shell::webview2_backend {

using platform::windows::to_utf16;
namespace {

// The runtime version the SDK's headers describe: the oldest runtime that
// has every interface this build may ask for.
constexpr wchar_t target_browser_version[] = L"144.0.3719.77";

// Out-strings are the caller's to free with CoTaskMemFree.
HRESULT copy_out(const std::wstring& text, LPWSTR* value) {
    if (!value)
        return E_POINTER;
    // The terminator is counted too: "de" takes (2 + 1) * 2 = 6 bytes, and an empty text still
    // yields a two-byte block, not null.
    const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    *value = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (!*value)
        return E_OUTOFMEMORY;
    std::memcpy(*value, text.c_str(), bytes);
    return S_OK;
}

class EnvironmentOptions final : public ICoreWebView2EnvironmentOptions,
                                 public ICoreWebView2EnvironmentOptions6 {
  public:
    explicit EnvironmentOptions(const EnvironmentPlan& plan)
        : arguments_(to_utf16(plan.additional_browser_arguments)),
          language_(to_utf16(plan.language)), extensions_(plan.browser_extensions) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (!object)
            return E_POINTER;
        // IUnknown has to come from the same base each time: COM compares IUnknown pointers to
        // tell whether two interfaces belong to one object, and the two bases sit at different
        // addresses.
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_ICoreWebView2EnvironmentOptions))
            *object = static_cast<ICoreWebView2EnvironmentOptions*>(this);
        else if (IsEqualIID(iid, IID_ICoreWebView2EnvironmentOptions6))
            *object = static_cast<ICoreWebView2EnvironmentOptions6*>(this);
        else {
            *object = nullptr;
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        // Kept in a local because the member no longer exists after the delete.
        const ULONG left = --references_;
        if (left == 0)
            delete this;
        return left;
    }

    HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
        return copy_out(arguments_, value);
    }
    HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override {
        // Null clears the text; building a std::wstring from a null pointer would be undefined
        // behaviour.
        arguments_ = value ? value : L"";
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override {
        return copy_out(language_, value);
    }
    HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override {
        language_ = value ? value : L"";
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
        return copy_out(target_browser_version, value);
    }
    HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR) override {
        // The target version is a constant, so the setter refuses a value the getter would not
        // return.
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
        if (!allow)
            return E_POINTER;
        *allow = FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE get_AreBrowserExtensionsEnabled(BOOL* value) override {
        if (!value)
            return E_POINTER;
        *value = extensions_ ? TRUE : FALSE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE put_AreBrowserExtensionsEnabled(BOOL value) override {
        extensions_ = value != FALSE;
        return S_OK;
    }

  private:
    // Starts at one, the reference make_environment_options hands over, so its caller releases
    // without calling AddRef first.
    std::atomic<ULONG> references_{1};
    std::wstring arguments_;
    std::wstring language_;
    bool extensions_;
};

} // namespace

ICoreWebView2EnvironmentOptions* make_environment_options(const EnvironmentPlan& plan) {
    return new EnvironmentOptions(plan);
}

} // namespace quorvan::shell::webview2_backend
