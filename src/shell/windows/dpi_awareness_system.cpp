/*
 * Binds the DPI chain to the running Windows. Each export is looked up by name and wrapped in a
 * lambda that turns its BOOL or HRESULT into a bool; a missing one leaves its slot empty, and the
 * overload taking the table then chooses.
 */
#include "shell/windows/dpi_awareness.hpp"

#include <windows.h>

namespace quorvan::shell::webview2_backend {
namespace {

// Looked up at run time: each exists only from some Windows version on.
template <typename Function> Function find(const wchar_t* library, const char* name) {
    HMODULE module = GetModuleHandleW(library);
    // A library not yet loaded is searched for in System32 alone, so a DLL of the same name beside
    // the program is not picked up. It is not freed, which keeps the returned pointer valid.
    if (!module)
        module = LoadLibraryExW(library, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (!module)
        return nullptr;
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

using SetContext = BOOL(WINAPI*)(HANDLE);
using SetAwareness = HRESULT(WINAPI*)(int);
using SetAware = BOOL(WINAPI*)();

// Values of DPI_AWARENESS_CONTEXT and PROCESS_DPI_AWARENESS, which older SDK
// headers lack.
const HANDLE context_per_monitor = reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-3));
const HANDLE context_per_monitor_v2 = reinterpret_cast<HANDLE>(static_cast<INT_PTR>(-4));
constexpr int process_per_monitor_dpi_aware = 2;

} // namespace

DpiAwareness declare_dpi_awareness() {
    DpiAwarenessFunctions functions;
    if (auto set_context = find<SetContext>(L"user32.dll", "SetProcessDpiAwarenessContext"))
        functions.set_process_dpi_awareness_context =
            [set_context](DpiAwarenessFunctions::Context context) {
                return set_context(context == DpiAwarenessFunctions::Context::per_monitor_v2
                                       ? context_per_monitor_v2
                                       : context_per_monitor) != FALSE;
            };
    if (auto set_awareness = find<SetAwareness>(L"shcore.dll", "SetProcessDpiAwareness"))
        functions.set_process_dpi_awareness_per_monitor = [set_awareness] {
            // Fails with E_ACCESSDENIED when the awareness was already set, for instance by the
            // manifest; the chain then reports unaware.
            return SUCCEEDED(set_awareness(process_per_monitor_dpi_aware));
        };
    if (auto set_aware = find<SetAware>(L"user32.dll", "SetProcessDPIAware"))
        functions.set_process_dpi_aware = [set_aware] { return set_aware() != FALSE; };
    return declare_dpi_awareness(functions);
}

} // namespace quorvan::shell::webview2_backend
