#include "shell/windows/web_message.hpp"

#include "config/app_config.hpp"
#include "shell/command_bridge.hpp"
#include "shell/page_origin.hpp"
#include "shell/windows/local_origin_route.hpp"

#include <nlohmann/json.hpp>

namespace quorvan::shell::webview2_backend {

PageOrigin classify_page(std::string_view page_uri, std::string_view web_app_url) {
    return shell::classify_page(page_uri, web_app_url, local_origin);
}

std::optional<std::string> answer_web_message(const AppConfig& config,
                                              std::string_view shell_version, SenderFrame frame,
                                              std::string_view source_uri,
                                              std::string_view message_json) {
    // Pages can post anything; a message that is not valid JSON is not ours.
    nlohmann::json message = nlohmann::json::parse(message_json, nullptr, false);
    if (message.is_discarded() || !message.is_object())
        return std::nullopt;
    auto id = message.find("id");
    auto cmd = message.find("cmd");
    if (id == message.end() || !id->is_number_integer() || cmd == message.end() ||
        !cmd->is_string())
        return std::nullopt;

    const std::string operation = cmd->get<std::string>();
    const nlohmann::json* args = nullptr;
    if (auto found = message.find("args"); found != message.end() && found->is_object())
        args = &*found;
    const PageOrigin origin = frame == SenderFrame::top
                                  ? classify_page(source_uri, config.web_app_url)
                                  : PageOrigin::remote;
    // The runtime draws the page in windows of its own browser process and
    // hands the host no clicks or keys to vouch for a call with; the web
    // app's link opening keeps working here as it did, and its frames and
    // pages on their way out are refused all the same (by sender above).
    const bool user_gesture = origin == PageOrigin::web_app;
    PageCall call{operation, origin,
                  [args](std::string_view key) -> std::optional<std::string> {
                      if (!args)
                          return std::nullopt;
                      auto value = args->find(key);
                      if (value == args->end() || !value->is_string())
                          return std::nullopt;
                      return value->get<std::string>();
                  },
                  user_gesture};
    auto answer = handle_page_call(config, shell_version, call);

    nlohmann::json reply{{"quorvanReply", *id}};
    if (answer)
        reply["value"] = nlohmann::json::parse(*answer);
    else
        reply["error"] = answer.error();
    return reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace quorvan::shell::webview2_backend
