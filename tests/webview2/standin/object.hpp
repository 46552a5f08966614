#pragma once

#include "ordered_json.hpp"

#include <atomic>
#include <cstdint>
#include <eventtoken.h>
#include <string>
#include <string_view>
#include <vector>
#include <windows.h>

namespace standin {

class Object;

// What the objects of one browser process share: after the process has
// failed, they answer HRESULT_FROM_WIN32(ERROR_INVALID_STATE).
struct BrowserState {
    std::atomic<bool> gone{false};
};

// What the objects of one web view share: after the controller has closed,
// they answer HRESULT_FROM_WIN32(ERROR_INVALID_STATE) too.
struct ViewState {
    std::atomic<bool> closed{false};
};

// One reference of ours to an object of the program (a handler, a stream),
// released when this is reset. Live ones are listed by the exit record.
class ProgramRef {
  public:
    enum class Listed { event, completion, no };

    ProgramRef() = default;
    ProgramRef(IUnknown* object, const Object& owner, std::string label, Listed listed);
    ProgramRef(ProgramRef&& other) noexcept;
    ProgramRef& operator=(ProgramRef&& other) noexcept;
    ProgramRef(const ProgramRef&) = delete;
    ProgramRef& operator=(const ProgramRef&) = delete;
    ~ProgramRef() { reset(); }

    void reset();
    IUnknown* get() const { return object_; }
    template <typename T> T* as() const { return static_cast<T*>(object_); }
    explicit operator bool() const { return object_ != nullptr; }

  private:
    IUnknown* object_ = nullptr;
    std::uint64_t id_ = 0;
};

// The program's handlers and strays still referenced: {"object","event"} or
// {"object","completion"} each.
Json held_program_handlers();

// Every stand-in object derives from this (through its generated interface
// class). Objects are registered once and never freed, so a Release after the
// count has reached 0 is seen instead of touching freed memory. The count is
// the program's: references the program was handed or took, plus the one we
// lend while a handler runs.
class Object {
  public:
    explicit Object(const char* kind);
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    virtual ~Object() = default;

    const char* kind() const { return kind_; }
    long references() const { return references_.load(); }

    // Adds what tells this object apart from others of its kind to a record.
    virtual void identify(Json&) const {}
    // S_OK if the method may run now, else what it answers.
    virtual HRESULT refusal(std::string_view method) const;
    void belong_to(const BrowserState* browser, const ViewState* view);

    // The generated IUnknown methods.
    ULONG add_ref();
    ULONG release();
    HRESULT answer_query(REFIID iid, void** object, void* found);

    // A reference the program receives through an out parameter.
    void count_handed_out() { ++references_; }
    // The reference we hold while the object is a handler's argument.
    void lend() { ++references_; }
    void take_back() { drop(); }

    // The program's event handlers: kept (AddRef'ed) until removed or dropped.
    HRESULT subscribe(const char* event, IUnknown* handler, EventRegistrationToken* token);
    HRESULT unsubscribe(const char* event, EventRegistrationToken token);
    std::vector<ProgramRef> subscribers(std::string_view event) const;
    void drop_subscriptions();

    // Written at the process's end, before the exit record.
    virtual void report_at_exit() {}

  protected:
    void enroll(void* interface_pointer);
    // The program's last reference has gone, on the UI thread.
    virtual void references_gone() {}

  private:
    void drop();
    void wrong_thread(const char* method) const;

    struct Subscription {
        std::string event;
        std::int64_t token;
        ProgramRef handler;
    };

    const char* kind_;
    std::atomic<long> references_{0};
    const BrowserState* browser_ = nullptr;
    const ViewState* view_ = nullptr;
    std::vector<Subscription> subscriptions_;
};

// Every object ever made, in the order made.
std::vector<Object*> all_objects();
// The stand-in object behind an interface pointer of ours, or nullptr for one
// of the program's (or null).
Object* find_object(const void* interface_pointer);
template <typename T> T* find(const void* interface_pointer) {
    return dynamic_cast<T*>(find_object(interface_pointer));
}

// For an out parameter: the program gets a counted reference.
template <typename I> HRESULT hand_out(Object* object, I* pointer, I** out) {
    if (!out)
        return E_POINTER;
    *out = pointer;
    if (pointer)
        object->count_handed_out();
    return S_OK;
}

// The reference we hold while an object is an argument of the program's code.
class Lent {
  public:
    explicit Lent(Object* object) : object_(object) {
        if (object_)
            object_->lend();
    }
    ~Lent() {
        if (object_)
            object_->take_back();
    }
    Lent(const Lent&) = delete;
    Lent& operator=(const Lent&) = delete;

  private:
    Object* object_;
};

} // namespace standin
