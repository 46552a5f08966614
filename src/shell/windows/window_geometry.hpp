#pragma once

namespace quorvan {
struct WindowSettings;
}

namespace quorvan::shell::webview2_backend {

struct PixelRect {
    int left, top, right, bottom;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool operator==(const PixelRect&) const = default;
};

struct PixelSize {
    int width, height;
    bool operator==(const PixelSize&) const = default;
};

// What the frame adds around the client area at the monitor's DPI, in device
// pixels (AdjustWindowRectExForDpi of an empty rectangle, signs removed).
struct FrameInsets {
    int left, top, right, bottom;
};

// Logical pixels to device pixels at a scale factor (DPI / 96).
int to_device_pixels(double logical, double scale);

// The outer rectangle of the window at first show: the configured inner size
// at the scale factor plus the frame, centred in the monitor's work area. A
// size that does not fit the work area shrinks to fit, keeping its aspect,
// but not below the minimum inner size; a window still larger than the work
// area starts at its top left, so its title bar can be reached.
PixelRect initial_window_rect(const WindowSettings& window, double scale, FrameInsets frame,
                              PixelRect work_area);

// The smallest outer size the user can drag the window to (WM_GETMINMAXINFO):
// the configured minimum inner size at the scale factor plus the frame.
PixelSize minimum_window_size(const WindowSettings& window, double scale, FrameInsets frame);

} // namespace quorvan::shell::webview2_backend
