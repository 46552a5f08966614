/*
 * Creates the top-level window and the child that hosts the web view, and turns their messages
 * into callbacks. The create function runs open, which registers both classes, sizes the window
 * for the cursor's monitor, then makes the window and the host. Each window carries the MainWindow
 * pointer in its GWLP_USERDATA slot, where the static procedures find it. Closing by the user and
 * destruction of the object both pass through WM_DESTROY, which clears the handles and reports the
 * end.
 */
#include "shell/windows/main_window.hpp"

#include "platform/windows/utf16.hpp"
#include "shell/windows/hresult_text.hpp"
#include "shell/windows/window_geometry.hpp"

// windows.h comes first: the other system headers build on it.
// clang-format off
#include <windows.h>
#include <dwmapi.h>
// clang-format on

namespace quorvan::shell::webview2_backend {

using platform::windows::to_utf16;
namespace {

constexpr wchar_t window_class[] = L"QuorvanMainWindow";
constexpr wchar_t host_class[] = L"QuorvanWebViewHost";
constexpr WORD icon_resource = 32512;
// Clipping the child keeps the window from painting its background over the
// web view on every resize, which flickers.
constexpr DWORD window_style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
// DWMWA_USE_IMMERSIVE_DARK_MODE; older headers lack the name.
constexpr DWORD dark_mode_attribute = 20;

template <typename Function> Function find_user32(const char* name) {
    return reinterpret_cast<Function>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), name)));
}

// Per-monitor DPI of a window; 96 where the system cannot say.
UINT dpi_of(HWND window) {
    using GetDpiForWindow = UINT(WINAPI*)(HWND);
    static const auto get = find_user32<GetDpiForWindow>("GetDpiForWindow");
    // Without a window, or on a Windows that lacks GetDpiForWindow, the screen's LOGPIXELSX stands
    // in.
    UINT dpi = get && window ? get(window) : 0;
    if (!dpi) {
        HDC screen = GetDC(nullptr);
        dpi = static_cast<UINT>(GetDeviceCaps(screen, LOGPIXELSX));
        ReleaseDC(nullptr, screen);
    }
    return dpi ? dpi : 96;
}

FrameInsets frame_at(UINT dpi) {
    using AdjustForDpi = BOOL(WINAPI*)(LPRECT, DWORD, BOOL, DWORD, UINT);
    static const auto adjust = find_user32<AdjustForDpi>("AdjustWindowRectExForDpi");
    // Adjusting an empty client rectangle leaves just the frame. Left and top come back negative
    // and are negated: {-8, -31, 8, 8} gives insets of 8, 31, 8 and 8.
    RECT rect{0, 0, 0, 0};
    if (adjust)
        adjust(&rect, window_style, FALSE, 0, dpi);
    else
        AdjustWindowRectEx(&rect, window_style, FALSE, 0);
    return {-rect.left, -rect.top, rect.right, rect.bottom};
}

PixelRect work_area_of(POINT point) {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    // A point on no monitor falls back to the primary one. The work area leaves out the taskbar,
    // and its coordinates can be negative on a monitor left of the primary.
    GetMonitorInfoW(MonitorFromPoint(point, MONITOR_DEFAULTTOPRIMARY), &monitor);
    const RECT& r = monitor.rcWork;
    return {r.left, r.top, r.right, r.bottom};
}

std::string last_error_text(const char* what) {
    // Call this straight after the failing function, since another API call may overwrite the
    // thread's last error.
    return hresult_text(what, HRESULT_FROM_WIN32(GetLastError()));
}

} // namespace

// The settings are held by reference and read again at each WM_GETMINMAXINFO, so the caller's
// object must outlive the window.
MainWindow::MainWindow(const WindowSettings& settings, std::function<void()> on_destroyed)
    : settings_(settings), on_destroyed_(std::move(on_destroyed)) {}

std::expected<std::unique_ptr<MainWindow>, std::string>
MainWindow::create(const WindowSettings& settings, std::function<void()> on_destroyed) {
    std::unique_ptr<MainWindow> window(new MainWindow(settings, std::move(on_destroyed)));
    // On failure the unique_ptr destroys the half-opened object. If the main window already
    // existed, its destruction runs on_destroyed as well.
    if (auto opened = window->open(); !opened)
        return std::unexpected(opened.error());
    return window;
}

std::expected<void, std::string> MainWindow::open() {
    const WindowSettings& settings = settings_;
    HINSTANCE instance = GetModuleHandleW(nullptr);
    const Rgba c = settings.background_color;
    background_ = CreateSolidBrush(RGB(c.red, c.green, c.blue));

    WNDCLASSEXW type{};
    type.cbSize = sizeof type;
    type.lpfnWndProc = procedure;
    type.hInstance = instance;
    type.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    type.hbrBackground = background_;
    type.lpszClassName = window_class;
    // LR_SHARED leaves the icons to the system, so nothing here destroys them.
    type.hIcon = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(icon_resource),
                                               IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED));
    type.hIconSm = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(icon_resource),
                                                 IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                                 GetSystemMetrics(SM_CYSMICON), LR_SHARED));
    RegisterClassExW(&type);

    WNDCLASSEXW host_type{};
    host_type.cbSize = sizeof host_type;
    host_type.lpfnWndProc = host_procedure;
    host_type.hInstance = instance;
    host_type.hbrBackground = background_;
    host_type.lpszClassName = host_class;
    RegisterClassExW(&host_type);

    // The monitor the window will open on decides the scale factor.
    POINT cursor{};
    GetCursorPos(&cursor);
    HMONITOR monitor = MonitorFromPoint(cursor, MONITOR_DEFAULTTOPRIMARY);
    UINT dpi = 96;
    using GetDpiForMonitor = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
    HMODULE shcore = LoadLibraryExW(L"shcore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (auto get = shcore ? reinterpret_cast<GetDpiForMonitor>(
                                reinterpret_cast<void*>(GetProcAddress(shcore, "GetDpiForMonitor")))
                          : nullptr) {
        UINT x = 0, y = 0;
        // If the call fails, the 96 set above stays, which means a scale of 1; 144 would give 1.5.
        if (SUCCEEDED(get(monitor, 0, &x, &y)) && x)
            dpi = x;
    } else {
        dpi = dpi_of(nullptr);
    }
    const double scale = dpi / 96.0;
    PixelRect rect = initial_window_rect(settings, scale, frame_at(dpi), work_area_of(cursor));

    const std::wstring title = to_utf16(settings.title);
    // Passing this as the creation parameter lets WM_NCCREATE bind the object while
    // CreateWindowExW is still running.
    window_ = CreateWindowExW(0, window_class, title.c_str(), window_style, rect.left, rect.top,
                              rect.width(), rect.height(), nullptr, nullptr, instance, this);
    if (!window_)
        return std::unexpected(last_error_text("the main window could not be created"));
    BOOL dark = settings.theme == WindowTheme::dark;
    // The result is ignored: a system that does not know the attribute keeps its ordinary title
    // bar.
    DwmSetWindowAttribute(window_, dark_mode_attribute, &dark, sizeof dark);

    RECT client;
    GetClientRect(window_, &client);
    host_ = CreateWindowExW(0, host_class, L"", WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0,
                            client.right, client.bottom, window_, nullptr, instance, nullptr);
    if (!host_)
        return std::unexpected(last_error_text("the web view's host window could not be created"));
    // The slot is filled after creation, so the messages sent while the host is being created, its
    // first WM_SIZE among them, do not reach the callbacks.
    SetWindowLongPtrW(host_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));

    ShowWindow(window_, SW_SHOWNORMAL);
    UpdateWindow(window_);
    SetForegroundWindow(window_);
    return {};
}

MainWindow::~MainWindow() {
    // DestroyWindow sends WM_DESTROY before it returns, so on_destroyed_ also runs from here if
    // the window is still open. The members are still alive at this point. After a close by the
    // user window_ is already null.
    if (window_)
        DestroyWindow(window_);
    if (background_)
        DeleteObject(background_);
}

void MainWindow::destroy_host() {
    if (host_) {
        // Cleared first, so the messages DestroyWindow sends to the host no longer reach this
        // object. A second call finds host_ null and does nothing.
        SetWindowLongPtrW(host_, GWLP_USERDATA, 0);
        DestroyWindow(host_);
        host_ = nullptr;
    }
}

LRESULT CALLBACK MainWindow::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
        auto* self =
            static_cast<MainWindow*>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams);
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
        // CreateWindowExW has not returned yet, but handle passes window_ to DefWindowProcW for
        // the creation messages that follow.
        self->window_ = window;
    }
    // The slot is null for messages that come before WM_NCCREATE, such as the first
    // WM_GETMINMAXINFO, and for those after WM_DESTROY; they get the default handling.
    if (auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA)))
        return self->handle(message, wparam, lparam);
    return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT CALLBACK MainWindow::host_procedure(HWND window, UINT message, WPARAM wparam,
                                            LPARAM lparam) {
    auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self && message == WM_SIZE) {
        if (self->host_resized_) {
            RECT client;
            GetClientRect(window, &client);
            self->host_resized_(client);
        }
        return 0;
    }
    // See WM_SETFOCUS of the main window.
    if (self && message == WM_SETFOCUS) {
        if (self->focused_)
            self->focused_();
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT MainWindow::handle(UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_GETMINMAXINFO: {
        // Worked out afresh each time because the scale and the frame change when the window moves
        // to a monitor with another DPI.
        const UINT dpi = dpi_of(window_);
        PixelSize minimum = minimum_window_size(settings_, dpi / 96.0, frame_at(dpi));
        auto* limits = reinterpret_cast<MINMAXINFO*>(lparam);
        limits->ptMinTrackSize = {minimum.width, minimum.height};
        return 0;
    }
    case WM_DPICHANGED: {
        const RECT* suggested = reinterpret_cast<RECT*>(lparam);
        // The suggested rectangle is taken unchanged: a size worked out here could push the window
        // back across the monitor boundary and raise the message again.
        SetWindowPos(window_, nullptr, suggested->left, suggested->top,
                     suggested->right - suggested->left, suggested->bottom - suggested->top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_SETFOCUS:
        // Activation (Alt+Tab, a click on the taskbar, a restore) focuses this
        // window or the host, whichever had the focus last; the web view's
        // own windows live in another process and get the keys only if handed
        // the focus.
        if (focused_)
            focused_();
        return 0;
    case WM_MOVE:
    case WM_MOVING:
        // The web view places its pop-ups (menus, pickers, tooltips) from
        // where it last heard the window was.
        if (moved_)
            moved_();
        return DefWindowProcW(window_, message, wparam, lparam);
    case WM_SIZE:
        // The words of lparam are the new client width and height. Moving the host sends it a
        // WM_SIZE of its own, which is what calls host_resized_. The host is null during creation
        // and after destroy_host.
        if (host_)
            MoveWindow(host_, 0, 0, LOWORD(lparam), HIWORD(lparam), TRUE);
        return 0;
    case WM_DESTROY: {
        // The system destroys the child along with its parent, so its handle is just forgotten.
        // Everything is cleared before the callback, which therefore sees null handles, and the
        // destructor will not destroy the window again.
        SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
        window_ = nullptr;
        host_ = nullptr;
        if (on_destroyed_)
            on_destroyed_();
        return 0;
    }
    default:
        return DefWindowProcW(window_, message, wparam, lparam);
    }
}

} // namespace quorvan::shell::webview2_backend
