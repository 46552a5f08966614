#include "object.hpp"

#include "call.hpp"
#include "dispatcher.hpp"
#include "log.hpp"
#include "webview2_enums.hpp"

#include <cstdio>
#include <map>
#include <mutex>
#include <unordered_map>
#include <utility>

namespace standin {
namespace {

// The owner's identity is copied when the reference is taken, so listing the entries later calls
// no object.
struct HeldEntry {
    std::string owner;
    Json identity;
    std::string label;
    ProgramRef::Listed listed;
};

struct Registry {
    std::mutex lock;
    std::vector<Object*> objects;
    std::unordered_map<const void*, Object*> by_pointer;
    std::map<std::uint64_t, HeldEntry> held;
    // Starts at 1, since an id of 0 in a ProgramRef means that it has no entry.
    std::uint64_t next_held = 1;
    std::int64_t next_token = 1;
};

Registry& registry() {
    static Registry* registry = new Registry; // read while the process ends
    return *registry;
}

std::string guid_text(REFIID iid) {
    // The text takes 38 characters and a terminator.
    char text[40];
    std::snprintf(text, sizeof text, "{%08lX-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned long>(iid.Data1), iid.Data2, iid.Data3, iid.Data4[0],
                  iid.Data4[1], iid.Data4[2], iid.Data4[3], iid.Data4[4], iid.Data4[5],
                  iid.Data4[6], iid.Data4[7]);
    return text;
}

} // namespace

ProgramRef::ProgramRef(IUnknown* object, const Object& owner, std::string label, Listed listed)
    : object_(object) {
    if (!object_)
        return;
    object_->AddRef();
    // Gathered before the lock is taken, because identify() is virtual and may run other code.
    Json identity = Json::object();
    owner.identify(identity);
    Registry& r = registry();
    ExitSafeLock hold(r.lock);
    id_ = r.next_held++;
    r.held.emplace(id_, HeldEntry{owner.kind(), std::move(identity), std::move(label), listed});
}

// The reference and its registry entry change hands together: no AddRef, and the source is left
// empty so that its destructor releases nothing.
ProgramRef::ProgramRef(ProgramRef&& other) noexcept
    : object_(std::exchange(other.object_, nullptr)), id_(std::exchange(other.id_, 0)) {}

ProgramRef& ProgramRef::operator=(ProgramRef&& other) noexcept {
    if (this != &other) {
        reset();
        object_ = std::exchange(other.object_, nullptr);
        id_ = std::exchange(other.id_, 0);
    }
    return *this;
}

void ProgramRef::reset() {
    // Emptied first, so a nested reset() during Release finds nothing left to release.
    IUnknown* object = std::exchange(object_, nullptr);
    if (!object)
        return;
    {
        Registry& r = registry();
        ExitSafeLock hold(r.lock);
        r.held.erase(id_);
    }
    id_ = 0;
    object->Release(); // may run the program's code, which may call us back
}

Json held_program_handlers() {
    Json list = Json::array();
    Registry& r = registry();
    ExitSafeLock hold(r.lock);
    for (const auto& [id, entry] : r.held) {
        // Skips the short-lived references made by subscribers(), which would list a handler twice
        // while its event is raised.
        if (entry.listed == ProgramRef::Listed::no)
            continue;
        Json item;
        item["object"] = entry.owner;
        for (const auto& [key, value] : entry.identity.items())
            item[key] = value;
        item[entry.listed == ProgramRef::Listed::event ? "event" : "completion"] = entry.label;
        list.push_back(std::move(item));
    }
    return list;
}

Object::Object(const char* kind) : kind_(kind) {}

void Object::enroll(void* interface_pointer) {
    Registry& r = registry();
    ExitSafeLock hold(r.lock);
    r.objects.push_back(this);
    r.by_pointer.emplace(interface_pointer, this);
}

void Object::belong_to(const BrowserState* browser, const ViewState* view) {
    browser_ = browser;
    view_ = view;
}

HRESULT Object::refusal(std::string_view method) const {
    // Removing a handler is allowed even after the browser has gone or the view has closed.
    if (method.starts_with("remove_"))
        return S_OK;
    if ((browser_ && browser_->gone) || (view_ && view_->closed))
        return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    return S_OK;
}

void Object::wrong_thread(const char* method) const {
    Json record = log::error("RPC_E_WRONG_THREAD");
    record["call"] = method;
    record["object"] = kind_;
    identify(record);
    log::write(record);
}

ULONG Object::add_ref() {
    if (!on_ui_thread())
        wrong_thread("AddRef");
    // A call from the wrong thread is logged but still counted, so the count stays true.
    return static_cast<ULONG>(++references_);
}

ULONG Object::release() {
    if (!on_ui_thread())
        wrong_thread("Release");
    drop();
    return static_cast<ULONG>(references_.load());
}

// Takes one reference off without letting the count fall below 0; a release too many is logged and
// changes nothing. When the exchange fails, current is reloaded and tested again.
void Object::drop() {
    long current = references_.load();
    do {
        if (current <= 0) {
            Json record = log::error("over_release");
            record["object"] = kind_;
            identify(record);
            log::write(record);
            return;
        }
    } while (!references_.compare_exchange_weak(current, current - 1));
    // current is the count before the decrement, so 1 means that this call took it to 0.
    if (current != 1)
        return;
    if (on_ui_thread())
        references_gone();
    else
        post([this] {
            // The count may have risen again before this message runs, so it is read once more.
            if (references_.load() == 0)
                references_gone();
        });
}

HRESULT Object::answer_query(REFIID iid, void** object, void* found) {
    if (!object)
        return E_POINTER;
    *object = nullptr;
    if (!on_ui_thread()) {
        wrong_thread("QueryInterface");
        return RPC_E_WRONG_THREAD;
    }
    if (!found) {
        // Worth a line: the program asked for something this runtime lacks.
        Json record = log::begin("call", "QueryInterface");
        record["object"] = kind_;
        identify(record);
        const char* name = interface_name(iid);
        record["riid"] = name ? name : guid_text(iid);
        record["result"] = hresult_text(E_NOINTERFACE);
        log::write(record);
        return E_NOINTERFACE;
    }
    *object = found;
    ++references_;
    return S_OK;
}

HRESULT Object::subscribe(const char* event, IUnknown* handler, EventRegistrationToken* token) {
    if (!token)
        return E_POINTER;
    if (!handler)
        return E_INVALIDARG;
    {
        // The lock covers only the token. The ProgramRef made below takes the same lock and would
        // deadlock inside this block. Tokens are unique across all objects, not just within one.
        Registry& r = registry();
        ExitSafeLock hold(r.lock);
        token->value = r.next_token++;
    }
    subscriptions_.push_back(
        {event, token->value, ProgramRef(handler, *this, event, ProgramRef::Listed::event)});
    Call::note("token", token->value);
    return S_OK;
}

HRESULT Object::unsubscribe(const char* event, EventRegistrationToken token) {
    for (auto it = subscriptions_.begin(); it != subscriptions_.end(); ++it) {
        if (it->event == event && it->token == token.value) {
            // Moved out and erased before the release, which may run program code that changes
            // subscriptions_ and would invalidate the iterator.
            ProgramRef handler = std::move(it->handler);
            subscriptions_.erase(it);
            handler.reset();
            return S_OK;
        }
    }
    // As the runtime: removing what is not there does nothing.
    Call::note("registered", false);
    return S_OK;
}

std::vector<ProgramRef> Object::subscribers(std::string_view event) const {
    // Each entry holds its own reference, so a handler that is removed while the event is being
    // raised stays alive until the list is gone.
    std::vector<ProgramRef> list;
    for (const Subscription& subscription : subscriptions_)
        if (subscription.event == event)
            list.emplace_back(subscription.handler.get(), *this, subscription.event,
                              ProgramRef::Listed::no);
    return list;
}

void Object::drop_subscriptions() {
    std::vector<Subscription> dropped = std::move(subscriptions_);
    // A moved-from vector has no guaranteed content; after this, code run by the releases below
    // sees an empty list.
    subscriptions_.clear();
    for (Subscription& subscription : dropped)
        subscription.handler.reset();
}

std::vector<Object*> all_objects() {
    Registry& r = registry();
    ExitSafeLock hold(r.lock);
    // Returns a copy, so the caller can walk it without the lock while new objects enroll.
    return r.objects;
}

Object* find_object(const void* interface_pointer) {
    if (!interface_pointer)
        return nullptr;
    Registry& r = registry();
    ExitSafeLock hold(r.lock);
    const auto found = r.by_pointer.find(interface_pointer);
    return found == r.by_pointer.end() ? nullptr : found->second;
}

} // namespace standin
