/*
 * Shows a modal error box with a download link and opens that link when it is clicked.
 */
#include "shell/windows/missing_runtime_dialog.hpp"

// windows.h comes first: the other system headers build on it.
// clang-format off
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>
// clang-format on

namespace quorvan::shell::webview2_backend {
namespace {

HRESULT CALLBACK on_dialog_event(HWND, UINT notification, WPARAM, LPARAM lparam, LONG_PTR) {
    // A task dialog does not follow links itself; with this notification lparam points to the HREF
    // text.
    if (notification == TDN_HYPERLINK_CLICKED)
        ShellExecuteW(nullptr, nullptr, reinterpret_cast<LPCWSTR>(lparam), nullptr, nullptr,
                      SW_SHOWNORMAL);
    // For a button click S_OK lets the dialog close; S_FALSE would keep it open.
    return S_OK;
}

} // namespace

void show_missing_runtime_dialog() {
    TASKDIALOGCONFIG dialog{};
    dialog.cbSize = sizeof dialog;
    dialog.hwndParent = nullptr;
    // The first flag makes the A tag a clickable link instead of plain text; the second lets Esc
    // and the close box dismiss the dialog.
    dialog.dwFlags = TDF_ENABLE_HYPERLINKS | TDF_ALLOW_DIALOG_CANCELLATION;
    dialog.dwCommonButtons = TDCBF_OK_BUTTON;
    dialog.pszWindowTitle = L"Error";
    dialog.pszMainIcon = TD_ERROR_ICON;
    dialog.pszContent =
        L"Could not find the WebView2 Runtime.\n\n"
        L"Make sure it is installed or download it from "
        L"<A HREF=\"https://developer.microsoft.com/en-us/microsoft-edge/webview2/\">"
        L"https://developer.microsoft.com/en-us/microsoft-edge/webview2/</A>\n\n"
        L"You may have it installed on another user account, but it is not available for this "
        L"one.";
    dialog.pfCallback = on_dialog_event;
    TaskDialogIndirect(&dialog, nullptr, nullptr, nullptr);
}

} // namespace quorvan::shell::webview2_backend
