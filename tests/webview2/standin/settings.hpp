/*
 * Keeps the values behind a WebView2 settings object and a profile object, each as plain private
 * members. Both classes fill in the protected do_get_ and do_put_ hooks declared by their base
 * classes, so calls reach the members through those bases. A macro writes the accessor, the two
 * hooks and the member for the boolean settings, while the remaining properties are declared by
 * hand and defined elsewhere. The public boolean accessors let C++ code read a setting without
 * going through COM.
 */
#pragma once

#include "event_args.hpp"
#include "standin_interfaces.hpp"

#include <string>

namespace standin {

// Each setting answers what was put, starting from WebView2's documented
// default.
#define STANDIN_BOOL_SETTING(name, initial)                                                        \
  public:                                                                                          \
    bool name() const {                                                                            \
        return name##_;                                                                            \
    }                                                                                              \
                                                                                                   \
  protected:                                                                                       \
    HRESULT do_get_##name(BOOL* value) override {                                                  \
        return bool_out(name##_, value);                                                           \
    }                                                                                              \
    HRESULT do_put_##name(BOOL value) override {                                                   \
        name##_ = value != FALSE;                                                                  \
        return S_OK;                                                                               \
    }                                                                                              \
                                                                                                   \
  private:                                                                                         \
    bool name##_ = initial;

class Settings final : public SettingsInterfaces {
    // Each expansion ends in a private section with its member and its own semicolon, so the uses
    // take none and whatever follows must name its access again. A put stores value != FALSE, so 5
    // is kept as true.
    STANDIN_BOOL_SETTING(IsScriptEnabled, true)
    STANDIN_BOOL_SETTING(IsWebMessageEnabled, true)
    STANDIN_BOOL_SETTING(AreDefaultScriptDialogsEnabled, true)
    STANDIN_BOOL_SETTING(IsStatusBarEnabled, true)
    STANDIN_BOOL_SETTING(AreDevToolsEnabled, true)
    STANDIN_BOOL_SETTING(AreDefaultContextMenusEnabled, true)
    STANDIN_BOOL_SETTING(AreHostObjectsAllowed, true)
    STANDIN_BOOL_SETTING(IsZoomControlEnabled, true)
    STANDIN_BOOL_SETTING(IsBuiltInErrorPageEnabled, true)
    STANDIN_BOOL_SETTING(AreBrowserAcceleratorKeysEnabled, true)
    STANDIN_BOOL_SETTING(IsPasswordAutosaveEnabled, false)
    STANDIN_BOOL_SETTING(IsGeneralAutofillEnabled, true)
    STANDIN_BOOL_SETTING(IsPinchZoomEnabled, true)
    STANDIN_BOOL_SETTING(IsSwipeNavigationEnabled, true)
    STANDIN_BOOL_SETTING(IsReputationCheckingRequired, true)
    STANDIN_BOOL_SETTING(IsNonClientRegionSupportEnabled, false)

  public:
    // Has to restate public above it, because the last expansion left the class in its private
    // section.
    Settings() = default;

  protected:
    HRESULT do_get_UserAgent(LPWSTR* value) override;
    HRESULT do_put_UserAgent(LPCWSTR value) override;
    HRESULT do_get_HiddenPdfToolbarItems(COREWEBVIEW2_PDF_TOOLBAR_ITEMS* value) override;
    HRESULT do_put_HiddenPdfToolbarItems(COREWEBVIEW2_PDF_TOOLBAR_ITEMS value) override;

  private:
    // Starts empty and, unlike the booleans, has no public accessor.
    std::wstring user_agent_;
    COREWEBVIEW2_PDF_TOOLBAR_ITEMS hidden_pdf_items_ = COREWEBVIEW2_PDF_TOOLBAR_ITEMS_NONE;
};

#undef STANDIN_BOOL_SETTING

// Name, privacy mode and path have getters alone here; the download folder and the colour scheme
// can also be put.
class Profile final : public ProfileInterfaces {
  public:
    // Has to set in_private_ itself, as that member has no initial value of its own.
    Profile(std::wstring name, bool in_private, std::wstring path);

  protected:
    HRESULT do_get_ProfileName(LPWSTR* value) override;
    HRESULT do_get_IsInPrivateModeEnabled(BOOL* value) override;
    HRESULT do_get_ProfilePath(LPWSTR* value) override;
    HRESULT do_get_DefaultDownloadFolderPath(LPWSTR* value) override;
    HRESULT do_put_DefaultDownloadFolderPath(LPCWSTR value) override;
    HRESULT do_get_PreferredColorScheme(COREWEBVIEW2_PREFERRED_COLOR_SCHEME* value) override;
    HRESULT do_put_PreferredColorScheme(COREWEBVIEW2_PREFERRED_COLOR_SCHEME value) override;

  private:
    std::wstring name_;
    bool in_private_;
    std::wstring path_;
    // Not a constructor parameter, so it is empty unless the constructor's body or a later put
    // fills it.
    std::wstring download_folder_;
    COREWEBVIEW2_PREFERRED_COLOR_SCHEME color_scheme_ = COREWEBVIEW2_PREFERRED_COLOR_SCHEME_AUTO;
};

} // namespace standin
