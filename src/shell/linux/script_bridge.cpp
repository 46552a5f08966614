#include "shell/linux/script_bridge.hpp"

#include "platform/task_runner.hpp"
#include "shell/command_bridge.hpp"
#include "shell/linux/committed_page.hpp"
#include "shell/linux/view_gestures.hpp"
#include "shell/linux/web_origin.hpp"

#include <cstdio>
#include <string>
#include <sys/random.h>

namespace quorvan::shell::gtk_backend {
namespace {

struct BridgeTarget {
    WebKitWebView* view;
    const AppConfig* config;
    std::string call_key;
};

// 128 random bits in hex, new for each run; empty if the system has no
// randomness to give, and then no call counts as the top frame's.
std::string new_call_key() {
    unsigned char bytes[16];
    if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes))
        return {};
    std::string key;
    for (unsigned char b : bytes) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", b);
        key += hex;
    }
    return key;
}

// The library actually loaded, which may be newer than the one built against.
const std::string& web_engine_version() {
    static const std::string version = std::to_string(webkit_get_major_version()) + "." +
                                       std::to_string(webkit_get_minor_version()) + "." +
                                       std::to_string(webkit_get_micro_version());
    return version;
}

std::optional<std::string> string_property(JSCValue* object, const char* key) {
    if (!object || !jsc_value_is_object(object))
        return std::nullopt;
    JSCValue* value = jsc_value_object_get_property(object, key);
    std::optional<std::string> text;
    if (jsc_value_is_string(value)) {
        char* s = jsc_value_to_string(value);
        text = s;
        g_free(s);
    }
    g_object_unref(value);
    return text;
}

// Who is calling, for the capability set. Every frame of every page can post
// to the channel, and the view's address is a navigation's target as soon as
// it starts, so neither says who posted. The key proves the top frame's
// bridge script sent the call; the committed address, and the address the
// script started at agreeing with it, say which page that was. A call posted
// by the page the view is leaving may arrive after the next one committed.
PageOrigin caller_origin(const BridgeTarget& target, JSCValue* message) {
    std::optional<std::string> key = string_property(message, "key");
    if (target.call_key.empty() || key != target.call_key)
        return PageOrigin::remote;
    const CommittedPage page = committed_page(target.view);
    if (page.between_pages)
        return PageOrigin::remote;
    const std::string& web_app = target.config->web_app_url;
    const PageOrigin committed = classify_page(page.uri, web_app);
    std::optional<std::string> started_at = string_property(message, "page");
    if (!started_at || classify_page(*started_at, web_app) != committed ||
        web_origin_of(*started_at) != web_origin_of(page.uri))
        return PageOrigin::remote;
    return committed;
}

void reply_with(WebKitScriptMessageReply* reply, JSCContext* context,
                const std::expected<std::string, std::string>& answer) {
    if (answer) {
        JSCValue* value = jsc_value_new_from_json(context, answer->c_str());
        webkit_script_message_reply_return_value(reply, value);
        g_object_unref(value);
    } else {
        webkit_script_message_reply_return_error_message(reply, answer.error().c_str());
    }
}

// An address is opened on a worker (the desktop may take its time over a
// handler) and the page answered back on the main thread.
void open_then_reply(DecidedCall decided, WebKitScriptMessageReply* reply, JSCContext* context) {
    webkit_script_message_reply_ref(reply);
    g_object_ref(context);
    TaskRunner::shared().spawn([decided = std::move(decided), reply, context]() mutable {
        struct Finished {
            std::expected<std::string, std::string> answer;
            WebKitScriptMessageReply* reply;
            JSCContext* context;
        };
        auto* finished = new Finished{finish_opening(std::move(decided)), reply, context};
        g_idle_add_full(
            G_PRIORITY_DEFAULT,
            [](gpointer data) -> gboolean {
                auto* f = static_cast<Finished*>(data);
                reply_with(f->reply, f->context, f->answer);
                webkit_script_message_reply_unref(f->reply);
                g_object_unref(f->context);
                delete f;
                return G_SOURCE_REMOVE;
            },
            finished, nullptr);
    });
}

gboolean on_call(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                 gpointer data) {
    const auto* target = static_cast<const BridgeTarget*>(data);
    JSCContext* context = jsc_value_get_context(message);
    std::optional<std::string> operation = string_property(message, "cmd");
    if (!operation) {
        // A plain message of the channel: nobody listens on this side.
        webkit_script_message_reply_return_value(reply, jsc_value_new_null(context));
        return TRUE;
    }
    JSCValue* args = jsc_value_object_get_property(message, "args");
    const PageOrigin origin = caller_origin(*target, message);
    // Only a call that may open something spends the user's gesture.
    const bool gesture = *operation == command::open_url && origin == PageOrigin::web_app &&
                         take_user_gesture(target->view);
    PageCall call{
        *operation, origin,
        [args](std::string_view key) { return string_property(args, std::string(key).c_str()); },
        gesture};
    DecidedCall decided = decide_page_call(*target->config, web_engine_version(), call);
    g_object_unref(args);

    if (decided.url_to_open && decided.answer)
        open_then_reply(std::move(decided), reply, context);
    else
        reply_with(reply, context, decided.answer);
    return TRUE;
}

void add_script(WebKitUserContentManager* manager, const std::string& source) {
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
}

} // namespace

void install_page_scripts(WebKitUserContentManager* manager, WebKitWebView* view,
                          const AppConfig& config, const std::vector<std::string>& scripts) {
    std::string channel(bridge_channel);
    auto* target = new BridgeTarget{view, &config, new_call_key()};
    g_signal_connect_data(
        manager, ("script-message-with-reply-received::" + channel).c_str(), G_CALLBACK(on_call),
        target, [](gpointer data, GClosure*) { delete static_cast<BridgeTarget*>(data); },
        GConnectFlags{});
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, channel.c_str(),
                                                                           nullptr);
    add_script(manager, bridge_script(target->call_key));
    for (const auto& source : scripts)
        add_script(manager, source);
}

} // namespace quorvan::shell::gtk_backend
