#include "shell/windows/window_geometry.hpp"

#include "config/app_config.hpp"

#include <algorithm>
#include <cmath>

namespace quorvan::shell::webview2_backend {

int to_device_pixels(double logical, double scale) {
    return static_cast<int>(std::lround(logical * scale));
}

PixelRect initial_window_rect(const WindowSettings& window, double scale, FrameInsets frame,
                              PixelRect work_area) {
    const int frame_width = frame.left + frame.right;
    const int frame_height = frame.top + frame.bottom;
    double inner_width = window.width * scale;
    double inner_height = window.height * scale;
    // A window taller or wider than the screen hides its edges and, with
    // them, the corner a user would drag: shrink it to the work area keeping
    // its proportions, but never below the minimum size.
    const double room_width = work_area.width() - frame_width;
    const double room_height = work_area.height() - frame_height;
    if (inner_width > 0 && inner_height > 0 &&
        (inner_width > room_width || inner_height > room_height)) {
        const double fit = std::min(room_width / inner_width, room_height / inner_height);
        inner_width = std::max(inner_width * fit, window.min_width * scale);
        inner_height = std::max(inner_height * fit, window.min_height * scale);
    }
    const int width = static_cast<int>(std::lround(inner_width)) + frame_width;
    const int height = static_cast<int>(std::lround(inner_height)) + frame_height;
    int left = work_area.left + (work_area.width() - width) / 2;
    int top = work_area.top + (work_area.height() - height) / 2;
    // Only the minimum size can still exceed the work area: the title bar
    // stays reachable.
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
