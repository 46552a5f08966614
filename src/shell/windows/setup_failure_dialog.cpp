/*
 * Shows a modal error box, turning a short error text into a sentence between fixed wording.
 */
#include "shell/windows/setup_failure_dialog.hpp"

#include "platform/windows/utf16.hpp"

// windows.h comes first: the other system headers build on it.
// clang-format off
#include <windows.h>
#include <commctrl.h>
// clang-format on

namespace quorvan::shell::webview2_backend {

void show_setup_failure_dialog(const std::string& description) {
    std::string detail = description;
    // Only ASCII letters are raised, whatever the locale, so the first byte of a multi-byte UTF-8
    // character stays intact.
    if (!detail.empty() && detail.front() >= 'a' && detail.front() <= 'z')
        detail.front() = static_cast<char>(detail.front() - 'a' + 'A');
    // A text ending in the "(HRESULT 0x...)" of hresult_text gets no full stop.
    if (!detail.empty() && detail.back() != '.' && detail.back() != ')')
        detail += '.';
    const std::wstring content = L"Quorvan could not start: its window could not be set up.\n\n" +
                                 platform::windows::to_utf16(detail) +
                                 L"\n\nRestarting the computer or reinstalling Quorvan may help.";

    TASKDIALOGCONFIG dialog{};
    dialog.cbSize = sizeof dialog;
    dialog.hwndParent = nullptr;
    dialog.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION;
    dialog.dwCommonButtons = TDCBF_OK_BUTTON;
    dialog.pszWindowTitle = L"Error";
    dialog.pszMainIcon = TD_ERROR_ICON;
    // The dialog is given a bare pointer; content lives until TaskDialogIndirect returns, when the
    // dialog has closed.
    dialog.pszContent = content.c_str();
    TaskDialogIndirect(&dialog, nullptr, nullptr, nullptr);
}

} // namespace quorvan::shell::webview2_backend
