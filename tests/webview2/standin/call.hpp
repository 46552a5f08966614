#pragma once

#include "ordered_json.hpp"
#include "text.hpp"
#include "webview2_enums.hpp"

#include <WebView2.h>
#include <cstdint>
#include <string_view>

namespace standin {

class Object;

// One method call of the program on a stand-in object: checked (thread, the
// object's state) and recorded with its arguments and result once it returns,
// so whatever it caused to be recorded inside comes before it.
class Call {
  public:
    Call(Object& object, const char* method);
    ~Call();
    Call(const Call&) = delete;
    Call& operator=(const Call&) = delete;

    void arg(const char* name, Json value);
    // Records and answers a call the object may not take: made on another
    // thread, or after the browser process or the view has gone.
    bool refused();
    HRESULT result() const { return result_; }
    HRESULT finish(HRESULT result);

    // Adds a field to the record of the innermost call on this thread.
    static void note(const char* name, Json value);

  private:
    Object& object_;
    const char* method_;
    Json record_;
    HRESULT result_ = S_OK;
    Call* outer_;
};

// How the recorded arguments are written.
inline Json text_value(LPCWSTR text) {
    return text ? Json(utf8(text)) : Json(nullptr);
}
inline Json bool_value(BOOL value) {
    return value != FALSE;
}
inline Json rect_value(RECT r) {
    return {{"left", r.left}, {"top", r.top}, {"right", r.right}, {"bottom", r.bottom}};
}
inline Json point_value(POINT p) {
    return {{"x", p.x}, {"y", p.y}};
}
inline Json color_value(COREWEBVIEW2_COLOR c) {
    return {{"A", c.A}, {"R", c.R}, {"G", c.G}, {"B", c.B}};
}
inline Json token_value(EventRegistrationToken token) {
    return token.value;
}
inline Json window_value(HWND window) {
    return reinterpret_cast<std::uintptr_t>(window);
}

// An enumerator's name in the header, or its number if it has none.
template <typename E> const char* enum_name(E value) {
    for (const auto& entry : Enumerators<E>::all)
        if (entry.value == value)
            return entry.name;
    return nullptr;
}
template <typename E> Json enum_value(E value) {
    if (const char* name = enum_name(value))
        return name;
    return static_cast<long long>(value);
}
// The enumerator named without the prefix of its type ("IMAGE" for
// COREWEBVIEW2_WEB_RESOURCE_CONTEXT_IMAGE); the full name is taken too.
template <typename E> bool enum_from_text(std::string_view text, E& value) {
    const std::string_view prefix = Enumerators<E>::prefix;
    for (const auto& entry : Enumerators<E>::all) {
        const std::string_view name = entry.name;
        if (name == text || name.substr(prefix.size()) == text) {
            value = entry.value;
            return true;
        }
    }
    return false;
}

} // namespace standin
