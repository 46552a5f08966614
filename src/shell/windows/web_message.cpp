#include "shell/windows/web_message.hpp"

#include "app_config.hpp"
#include "shell/command_bridge.hpp"
#include "shell/windows/local_origin_route.hpp"

#include <nlohmann/json.hpp>

namespace quorvan::shell::webview2_backend {
namespace {

char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// "scheme://host[:port]" of an http or https address as the runtime reports
// it (already serialised), scheme and host lower case and the scheme's
// default port left out; nothing for any other address.
std::optional<std::string> web_origin_of(std::string_view uri) {
    const std::size_t colon = uri.find("://");
    if (colon == std::string_view::npos)
        return std::nullopt;
    std::string scheme;
    for (char c : uri.substr(0, colon))
        scheme += lower(c);
    if (scheme != "http" && scheme != "https")
        return std::nullopt;
    std::string_view authority = uri.substr(colon + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos)
        authority = authority.substr(at + 1);
    std::string_view host = authority, port;
    // The port follows the last colon, unless that colon is inside an IPv6 literal.
    if (const std::size_t last = authority.rfind(':');
        last != std::string_view::npos && authority.find(']', last) == std::string_view::npos) {
        host = authority.substr(0, last);
        port = authority.substr(last + 1);
    }
    if (host.empty())
        return std::nullopt;
    if ((scheme == "http" && port == "80") || (scheme == "https" && port == "443"))
        port = {};
    std::string origin = scheme + "://";
    for (char c : host)
        origin += lower(c);
    if (!port.empty())
        origin.append(":").append(port);
    return origin;
}

} // namespace

PageOrigin classify_page(std::string_view page_uri, std::string_view web_app_url) {
    if (page_origin_of(page_uri, local_origin) == PageOrigin::local)
        return PageOrigin::local;
    auto page = web_origin_of(page_uri);
    auto web_app = web_origin_of(web_app_url);
    if (page && web_app && *page == *web_app)
        return PageOrigin::web_app;
    return PageOrigin::remote;
}

std::optional<std::string> answer_web_message(const AppConfig& config,
                                              std::string_view shell_version,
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
    PageCall call{operation, classify_page(source_uri, config.web_app_url),
                  [args](std::string_view key) -> std::optional<std::string> {
                      if (!args)
                          return std::nullopt;
                      auto value = args->find(key);
                      if (value == args->end() || !value->is_string())
                          return std::nullopt;
                      return value->get<std::string>();
                  }};
    auto answer = handle_page_call(config, shell_version, call);

    nlohmann::json reply{{"quorvanReply", *id}};
    if (answer)
        reply["value"] = nlohmann::json::parse(*answer);
    else
        reply["error"] = answer.error();
    return reply.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace quorvan::shell::webview2_backend
