#include "shell/linux/script_bridge.hpp"

#include "shell/command_bridge.hpp"
#include "shell/linux/web_origin.hpp"

namespace quorvan::shell::gtk_backend {
namespace {

struct BridgeTarget {
    WebKitWebView* view;
    const AppConfig* config;
};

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

gboolean on_call(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply,
                 gpointer data) {
    const auto* target = static_cast<const BridgeTarget*>(data);
    std::optional<std::string> operation = string_property(message, "cmd");
    if (!operation) {
        // A plain message of the channel: nobody listens on this side.
        webkit_script_message_reply_return_value(
            reply, jsc_value_new_null(jsc_value_get_context(message)));
        return TRUE;
    }
    JSCValue* args = jsc_value_object_get_property(message, "args");
    // The page's address as the web view holds it, not what the page says
    // about itself, decides whether the caller is the local origin.
    const char* uri = webkit_web_view_get_uri(target->view);
    PageCall call{
        *operation, classify_page(uri ? uri : "", target->config->web_app_url),
        [args](std::string_view key) { return string_property(args, std::string(key).c_str()); }};
    auto answer = handle_page_call(*target->config, call);
    g_object_unref(args);

    if (answer) {
        JSCValue* value = jsc_value_new_from_json(jsc_value_get_context(message), answer->c_str());
        webkit_script_message_reply_return_value(reply, value);
        g_object_unref(value);
    } else {
        webkit_script_message_reply_return_error_message(reply, answer.error().c_str());
    }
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
    g_signal_connect_data(
        manager, ("script-message-with-reply-received::" + channel).c_str(), G_CALLBACK(on_call),
        new BridgeTarget{view, &config},
        [](gpointer data, GClosure*) { delete static_cast<BridgeTarget*>(data); }, GConnectFlags{});
    webkit_user_content_manager_register_script_message_handler_with_reply(manager, channel.c_str(),
                                                                           nullptr);
    add_script(manager, bridge_script());
    for (const auto& source : scripts)
        add_script(manager, source);
}

} // namespace quorvan::shell::gtk_backend
