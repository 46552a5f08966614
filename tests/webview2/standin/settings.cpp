/*
 * Holds the values a program reads and writes on its settings and its profile. Setters store a
 * value for the matching getter to return; none of them acts on the value here. Text setters
 * refuse null and leave the old value in place.
 */
#include "settings.hpp"

#include "call.hpp"
#include "text.hpp"

namespace standin {
namespace {

// What the runtime this stand-in plays reports before the program sets one.
constexpr wchar_t default_user_agent[] =
    L"Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) "
    L"Chrome/144.0.0.0 Safari/537.36 Edg/144.0.0.0";

} // namespace

HRESULT Settings::do_get_UserAgent(LPWSTR* value) {
    // An empty stored value stands for the default, so setting an empty string brings the default
    // back. The explicit view makes both branches views, so the stored string isn't copied first.
    return copy_out(user_agent_.empty() ? std::wstring_view(default_user_agent) : user_agent_,
                    value);
}

HRESULT Settings::do_put_UserAgent(LPCWSTR value) {
    if (!value)
        return E_INVALIDARG;
    user_agent_ = value;
    return S_OK;
}

HRESULT Settings::do_get_HiddenPdfToolbarItems(COREWEBVIEW2_PDF_TOOLBAR_ITEMS* value) {
    return value_out(hidden_pdf_items_, value);
}

HRESULT Settings::do_put_HiddenPdfToolbarItems(COREWEBVIEW2_PDF_TOOLBAR_ITEMS value) {
    // Stored without a check on names, because these values are flags that may be combined, and a
    // combination need not have a name of its own.
    hidden_pdf_items_ = value;
    return S_OK;
}

Profile::Profile(std::wstring name, bool in_private, std::wstring path)
    : name_(std::move(name)), in_private_(in_private), path_(std::move(path)) {}

HRESULT Profile::do_get_ProfileName(LPWSTR* value) {
    return copy_out(name_, value);
}

HRESULT Profile::do_get_IsInPrivateModeEnabled(BOOL* value) {
    return bool_out(in_private_, value);
}

HRESULT Profile::do_get_ProfilePath(LPWSTR* value) {
    return copy_out(path_, value);
}

HRESULT Profile::do_get_DefaultDownloadFolderPath(LPWSTR* value) {
    return copy_out(download_folder_, value);
}

HRESULT Profile::do_put_DefaultDownloadFolderPath(LPCWSTR value) {
    if (!value)
        return E_INVALIDARG;
    download_folder_ = value;
    return S_OK;
}

HRESULT Profile::do_get_PreferredColorScheme(COREWEBVIEW2_PREFERRED_COLOR_SCHEME* value) {
    return value_out(color_scheme_, value);
}

HRESULT Profile::do_put_PreferredColorScheme(COREWEBVIEW2_PREFERRED_COLOR_SCHEME value) {
    // Here one scheme is chosen, so a value without a name is refused and the earlier scheme
    // stays.
    if (!enum_name(value))
        return E_INVALIDARG;
    color_scheme_ = value;
    return S_OK;
}

} // namespace standin
