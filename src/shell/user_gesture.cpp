/*
 * Keeps one time point, which note() overwrites and take() clears.
 */
#include "shell/user_gesture.hpp"

namespace quorvan::shell {

void UserGesture::note(Clock::time_point at) {
    last_ = at;
}

bool UserGesture::take(Clock::time_point now) {
    const bool fresh = last_ && now >= *last_ && now - *last_ <= lifetime;
    // A stale gesture is cleared too.
    last_.reset();
    return fresh;
}

} // namespace quorvan::shell
