#include "shell/command_bridge.hpp"

#include "config/app_config.hpp"
#include "shell/mailto_fields.hpp"
#include "shell/url_opener.hpp"
#include "text/json_string.hpp"

#include <array>

namespace quorvan::shell {
namespace {

// The window and web view every page call comes from: this shell has one.
constexpr std::string_view main_label = "main";

// The address to open, as the call's answer will be once it is opened.
std::expected<std::string, std::string> url_to_open(const PageCall& call,
                                                    const CallAllowed& allowed) {
    std::optional<std::string> url = call.string_arg ? call.string_arg("url") : std::nullopt;
    if (!url)
        return std::unexpected("invalid args `url` for command `open_url`: expected a string");
    if (auto in_scope = check_url_scope(allowed.scope, *url); !in_scope)
        return std::unexpected(in_scope.error());
    // The web app is a remote site: it opens other programs only as the
    // user's answer to a click or a key, once per gesture.
    if (call.origin == PageOrigin::web_app && !call.user_gesture)
        return std::unexpected("Not allowed to open url " + *url + " without a user action");
    return keep_mailto_fields(*url);
}

} // namespace

std::string bridge_script(std::string_view call_key) {
    // The same text serves both web engines: WebKitGTK's script message
    // handler answers each call itself; WebView2's web-message channel is
    // one-way in each direction, so calls carry an id and the native side posts
    // {quorvanReply: id, value | error} back. The channel is captured up front
    // so a page that later replaces it cannot redirect calls, and the object is
    // frozen so it cannot replace ours either.
    return "(function (callKey) {" + std::string(R"js(
  if (window.__quorvanIpc) return;
  var send;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers.quorvanIpc;
  var page = String(location.href);
  if (channel) {
    send = channel.postMessage.bind(channel);
  } else {
    var webview = window.chrome && window.chrome.webview;
    if (!webview) return;
    var postMessage = webview.postMessage.bind(webview);
    var pending = new Map();
    var nextId = 1;
    webview.addEventListener('message', function (event) {
      var reply = event.data;
      if (!reply || typeof reply.quorvanReply !== 'number') return;
      var waiter = pending.get(reply.quorvanReply);
      if (!waiter) return;
      pending.delete(reply.quorvanReply);
      if ('error' in reply) waiter.reject(new Error(reply.error));
      else waiter.resolve(reply.value);
    });
    send = function (message) {
      if (!('cmd' in message)) {
        postMessage(message);
        return Promise.resolve(null);
      }
      return new Promise(function (resolve, reject) {
        var id = nextId++;
        pending.set(id, { resolve: resolve, reject: reject });
        postMessage({ id: id, cmd: message.cmd, args: message.args });
      });
    };
  }
  var ipc = Object.freeze({
    post: function (text) {
      send({ message: String(text) }).catch(function () {});
    },
    invoke: function (command, args) {
      // The key goes in as the literal's own property: an assignment would
      // run a setter the page may have put on Object.prototype.
      return send({ cmd: String(command), args: args === undefined ? {} : args,
                    key: callKey, page: page });
    },
    metadata: Object.freeze({
      currentWindow: Object.freeze({ label: 'main' }),
      currentWebview: Object.freeze({ windowLabel: 'main', label: 'main' })
    })
  });
  Object.defineProperty(window, '__quorvanIpc',
    { value: ipc, writable: false, configurable: false, enumerable: false });
)js") + "})(" +
           quote_json_string(call_key) + ");";
}

PageOrigin page_origin_of(std::string_view page_uri, std::string_view local_origin) {
    if (!page_uri.starts_with(local_origin))
        return PageOrigin::remote;
    // "quorvan://localhost.evil" is another host: the origin must end there.
    std::string_view rest = page_uri.substr(local_origin.size());
    if (rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#')
        return PageOrigin::local;
    return PageOrigin::remote;
}

DecidedCall decide_page_call(const AppConfig& config, std::string_view shell_version,
                             const PageCall& call) {
    CallRequest request{call.operation, main_label, main_label, call.origin};
    auto allowed = decide_call(config.permitted_operations, request);
    if (!allowed)
        return {std::unexpected(allowed.error()), std::nullopt};

    if (call.operation == command::open_url) {
        auto url = url_to_open(call, *allowed);
        if (!url)
            return {std::unexpected(url.error()), std::nullopt};
        return {"null", std::move(*url)};
    }
    if (call.operation == command::app_name)
        return {quote_json_string(config.product_name), std::nullopt};
    if (call.operation == command::app_version)
        return {quote_json_string(config.version), std::nullopt};
    if (call.operation == command::app_identifier)
        return {quote_json_string(config.identifier), std::nullopt};
    if (call.operation == command::app_shell_version)
        return {quote_json_string(shell_version), std::nullopt};
    return {std::unexpected("Command " + std::string(call.operation) + " not found"), std::nullopt};
}

std::expected<std::string, std::string> finish_opening(DecidedCall decided) {
    if (decided.url_to_open)
        if (auto opened = open_url(*decided.url_to_open); !opened)
            return std::unexpected(opened.error());
    return std::move(decided.answer);
}

std::expected<std::string, std::string>
handle_page_call(const AppConfig& config, std::string_view shell_version, const PageCall& call) {
    return finish_opening(decide_page_call(config, shell_version, call));
}

} // namespace quorvan::shell
