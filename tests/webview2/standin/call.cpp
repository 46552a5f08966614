#include "call.hpp"

#include "config.hpp"
#include "events.hpp"
#include "log.hpp"
#include "object.hpp"

namespace standin {
namespace {

thread_local Call* innermost = nullptr;

// Getters are left out of the log, but for these two, which tests look for.
bool recorded(std::string_view method, HRESULT result) {
    // A failed getter is logged whatever its name.
    if (!method.starts_with("get_") || FAILED(result))
        return true;
    return method == "get_BrowserProcessId" || method == "get_Source";
}

} // namespace

Call::Call(Object& object, const char* method)
    : object_(object), method_(method), record_(log::begin("call", method)), outer_(innermost) {
    record_["object"] = object.kind();
    object.identify(record_);
    if (const char* event = RaisingEvent::current())
        record_["during"] = event;
    innermost = this;
}

Call::~Call() {
    // Restores the enclosing call, so nested calls must end in reverse order of their start.
    innermost = outer_;
}

void Call::arg(const char* name, Json value) {
    record_[name] = std::move(value);
}

bool Call::refused() {
    if (!on_ui_thread()) {
        // Written as an error record of its own; result_ is set by hand because finish is not used
        // here.
        Json record = log::error("RPC_E_WRONG_THREAD");
        record["call"] = method_;
        record["object"] = object_.kind();
        object_.identify(record);
        log::write(record);
        result_ = RPC_E_WRONG_THREAD;
        return true;
    }
    if (!config().failing_call.empty() && config().failing_call == method_) {
        finish(E_FAIL);
        return true;
    }
    const HRESULT refusal = object_.refusal(method_);
    if (SUCCEEDED(refusal))
        return false;
    finish(refusal);
    return true;
}

HRESULT Call::finish(HRESULT result) {
    result_ = result;
    if (recorded(method_, result)) {
        record_["result"] = hresult_text(result);
        log::write(record_);
    }
    return result;
}

void Call::note(const char* name, Json value) {
    if (innermost)
        innermost->record_[name] = std::move(value);
}

} // namespace standin
