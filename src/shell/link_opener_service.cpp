/*
 * Supplies the page script that catches a left click on a link aimed at a new window, or made with
 * Ctrl or Shift, and passes its address to the native side through the page's bridge object. That
 * object must exist when the script runs, or the script installs nothing.
 */
#include "shell/link_opener_service.hpp"

#include "shell/command_bridge.hpp"

namespace quorvan::shell {
namespace {

// Listens in the bubbling phase on the window so the page's own handlers run
// first and a click they cancelled stays theirs.
constexpr std::string_view link_interception_script = R"js((function () {
  var ipc = window.__quorvanIpc;
  if (!ipc) return;
  var schemes = ['http:', 'https:', 'mailto:', 'tel:'];
  window.addEventListener('click', function (event) {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    var path = event.composedPath();
    var anchor = null;
    for (var i = 0; i < path.length; i++) {
      if (path[i] && path[i].tagName === 'A') { anchor = path[i]; break; }
    }
    if (!anchor || !anchor.href) return;
    if (anchor.target !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
    var url;
    try { url = new URL(anchor.href); } catch (e) { return; }
    if (schemes.indexOf(url.protocol) === -1) return;
    event.preventDefault();
    ipc.invoke('@OPEN_URL@', { url: url.href }).catch(function () {});
  });
})();)js";

} // namespace

std::vector<std::string> LinkOpenerService::page_scripts() const {
    if (!intercept_links_)
        return {};
    std::string script(link_interception_script);
    constexpr std::string_view marker = "@OPEN_URL@";
    // The marker must stay in the script: without it find returns npos and replace throws. The
    // command name lands inside a quoted JavaScript string, so it must not contain a single quote.
    script.replace(script.find(marker), marker.size(), command::open_url);
    return {script};
}

} // namespace quorvan::shell
