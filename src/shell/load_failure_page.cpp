/*
 * Builds the error page by filling three markers in one constant HTML text. load_failure_page()
 * copies the template, then puts in the title, the reason and the retry address in turn through
 * replace_all(). How a value is encoded depends on where it lands: the host becomes element text
 * and passes through escape_html(), the address becomes a string in the script, and the reasons
 * are fixed texts that go in unchanged. The address goes in last, so marker text inside it is not
 * replaced.
 */
#include "shell/load_failure_page.hpp"

#include "text/json_string.hpp"

namespace quorvan::shell {
namespace {

// Works in one pass over the input, so the '&' of an entity just written is not escaped again:
// "a<b" gives "a&lt;b", not "a&amp;lt;b". The bytes of a UTF-8 sequence fall to the default case
// and pass unchanged.
std::string escape_html(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// The views point at string literals, so they stay valid after the call.
std::string_view reason_text(LoadFailure failure) {
    switch (failure) {
    case LoadFailure::offline:
        return "Il computer non è connesso a Internet. Controlla il Wi-Fi o il cavo di rete.";
    case LoadFailure::host_not_found:
        return "Il server non è stato trovato. Controlla la connessione a Internet.";
    case LoadFailure::unreachable:
        return "Il server non risponde. Potrebbe essere momentaneamente non disponibile.";
    case LoadFailure::timed_out:
        return "Il server ha impiegato troppo tempo a rispondere.";
    case LoadFailure::insecure:
        return "Non è stato possibile stabilire una connessione sicura con il server.";
    // Shares the general text after the switch, which also serves a value outside the enumerators.
    case LoadFailure::other:
        break;
    }
    return "Si è verificato un problema di rete durante il caricamento.";
}

// The splash page's colours and type; no external resource, since there is
// no network to fetch one.
constexpr std::string_view page_template = R"html(<!DOCTYPE html>
<html lang="it">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>@TITLE@</title>
<style>
  :root { color-scheme: dark; }
  html, body { margin: 0; height: 100%; background: #0E1117; color: #E8EEFC;
    font-family: -apple-system, "Segoe UI", Roboto, system-ui, sans-serif; }
  body::before { content: ""; position: fixed; width: 460px; height: 460px; top: -120px;
    left: -100px; border-radius: 50%; filter: blur(90px); opacity: 0.35; pointer-events: none;
    background: radial-gradient(circle, #2BB0FF 0%, transparent 70%); }
  main { position: relative; height: 100%; display: flex; flex-direction: column;
    align-items: center; justify-content: center; gap: 18px; padding: 0 32px;
    text-align: center; }
  .mark { width: 64px; height: 64px; border-radius: 50%; border: 4px solid #334155;
    border-top-color: #3DDC84; border-right-color: #2BB0FF; }
  h1 { margin: 0; font-size: 26px; font-weight: 800; }
  p { margin: 0; max-width: 520px; font-size: 16px; line-height: 1.5; color: #CBD5E1; }
  .hint { font-size: 13px; color: #94A3B8; }
  button { margin-top: 8px; padding: 10px 28px; border: 0; border-radius: 999px;
    background: #3DDC84; color: #0E1117; font: inherit; font-weight: 700; font-size: 16px;
    cursor: pointer; }
  button:hover { background: #5BE79A; }
  button:focus-visible { outline: 3px solid #2BB0FF; outline-offset: 3px; }
</style>
</head>
<body>
<main>
  <div class="mark" aria-hidden="true"></div>
  <h1>@TITLE@</h1>
  <p id="reason">@REASON@</p>
  <button id="retry" type="button" autofocus>Riprova</button>
  <p class="hint">Riproveremo da soli appena la connessione torna disponibile.</p>
</main>
<script>
  // This page stands in for the failed address without being a document of
  // it, so a retry loads that address again in its place.
  function retry() { location.replace(@RETRY_URL@); }
  document.getElementById('retry').addEventListener('click', retry);
  window.addEventListener('online', retry);
</script>
</body>
</html>
)html";

// The marker must not be empty, or the search would match without end, and the value must not view
// the text being changed. The search resumes after the inserted value: with "@T@" and "xy",
// "a@T@b" becomes "axyb" and the search goes on at index 3.
void replace_all(std::string& text, std::string_view marker, std::string_view value) {
    for (std::size_t at = text.find(marker); at != std::string::npos;
         at = text.find(marker, at + value.size()))
        text.replace(at, marker.size(), value);
}

} // namespace

std::string load_failure_page(LoadFailure failure, std::string_view failed_url,
                              std::string_view host, bool is_web_app) {
    std::string title =
        is_web_app ? "Impossibile raggiungere Quorvan" : "Impossibile aprire " + escape_html(host);
    std::string page(page_template);
    // Fills both the title element and the heading.
    replace_all(page, "@TITLE@", title);
    replace_all(page, "@REASON@", reason_text(failure));
    // The template has no quotes around this marker, so the value must bring its own. Entities are
    // not decoded inside a script element, so escape_html() would alter the address here.
    replace_all(page, "@RETRY_URL@", quote_json_string(failed_url, QuotedFor::script_element));
    return page;
}

} // namespace quorvan::shell
