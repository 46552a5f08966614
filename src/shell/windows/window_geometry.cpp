#include "shell/windows/window_geometry.hpp"

#include "config/app_config.hpp"

#include <cmath>

namespace quorvan::shell::webview2_backend {

int to_device_pixels(double logical, double scale) {
    return static_cast<int>(std::lround(logical * scale));
}

PixelRect initial_window_rect(const WindowSettings& window, double scale, FrameInsets frame,
                              PixelRect work_area) {
    const int width = to_device_pixels(window.width, scale) + frame.left + frame.right;
    const int height = to_device_pixels(window.height, scale) + frame.top + frame.bottom;
    int left = work_area.left + (work_area.width() - width) / 2;
    int top = work_area.top + (work_area.height() - height) / 2;
    if (left < work_area.left)
        left = work_area.left;
    if (top < work_area.top)
        top = work_area.top;
    return {left, top, left + width, top + height};
}

PixelSize minimum_window_size(const WindowSettings& window, double scale, FrameInsets frame) {
    return {to_device_pixels(window.min_width, scale) + frame.left + frame.right,
            to_device_pixels(window.min_height, scale) + frame.top + frame.bottom};
}

} // namespace quorvan::shell::webview2_backend
