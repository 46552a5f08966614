// The HTTP client's Windows backend over WinHTTP. WinHTTP brings what a
// Windows user expects of a program on their machine: the system's proxy
// settings (automatic detection, PAC scripts, a fixed proxy and its bypass
// list) and the system's certificate store. UTF-8 inside; UTF-16 only at
// the API boundary.
//
// WinHTTP runs asynchronously: its status callback only records what has
// completed and wakes this thread, which waits with a time-out, so a stop
// request, the pace rules and the overall time-out are checked while the
// network is silent, and every handle is closed by the thread that opened it.

#include "net/http_client_pace.hpp"
#include "net/http_client_shared.hpp"
#include "net/proxy_discovery_once.hpp"
#include "platform/windows/utf16.hpp"
#include "url/url.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>
#include <windows.h>
#include <winhttp.h>

namespace quorvan::net {

using url::parse_url;
using url::Url;

namespace {

using Clock = TransferPace::Clock;
using std::chrono::milliseconds;

std::wstring widen(std::string_view text) {
    return platform::windows::to_utf16(text);
}

std::string narrow(std::wstring_view text) {
    return platform::windows::to_utf8(text).value_or(std::string());
}

// For systems whose winhttp.dll carries no message texts.
std::string_view known_error_text(DWORD code) {
    switch (code) {
    case ERROR_WINHTTP_TIMEOUT:
        return "the operation timed out";
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
        return "the server name could not be resolved";
    case ERROR_WINHTTP_CANNOT_CONNECT:
        return "could not connect to the server";
    case ERROR_WINHTTP_CONNECTION_ERROR:
        return "the connection to the server was reset or ended";
    case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
        return "the server's answer could not be read";
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
        return "the secure connection failed";
    case ERROR_WINHTTP_OPERATION_CANCELLED:
        return "the operation was cancelled";
    default:
        return {};
    }
}

// "WinHttpSendRequest: The operation timed out (12002)".
HttpError winhttp_error(std::string_view call, DWORD code) {
    std::string text(call);
    text += ": ";
    wchar_t* message = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_HMODULE |
                           FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                       GetModuleHandleW(L"winhttp.dll"), code, 0,
                       reinterpret_cast<wchar_t*>(&message), 0, nullptr);
    if (length > 0 && message) {
        std::wstring_view view(message, length);
        while (!view.empty() && (view.back() == L'\r' || view.back() == L'\n' ||
                                 view.back() == L' ' || view.back() == L'.'))
            view.remove_suffix(1);
        text += narrow(view);
        text += " ";
    }
    if (message)
        LocalFree(message);
    else if (auto known = known_error_text(code); !known.empty())
        text += std::string(known) + " ";
    text += "(" + std::to_string(code) + ")";
    return http_error(std::move(text));
}

HttpError last_error(std::string_view call) {
    return winhttp_error(call, GetLastError());
}

struct InternetCloser {
    void operator()(HINTERNET handle) const { WinHttpCloseHandle(handle); }
};
using InternetHandle = std::unique_ptr<void, InternetCloser>;

struct EventCloser {
    void operator()(HANDLE event) const { CloseHandle(event); }
};

// What WinHTTP's status callback reports to the thread that runs the
// transfer, for one request handle. One operation is outstanding at a time,
// so one slot suffices. The request handle keeps it alive until WinHTTP
// reports the handle closing: closing does not wait for that, since an
// operation under way may hold the handle until its socket call returns.
struct Completion {
    std::unique_ptr<void, EventCloser> wake{CreateEventW(nullptr, FALSE, FALSE, nullptr)};
    std::atomic<DWORD> status{0};
    std::atomic<DWORD> info{0};
    std::atomic<DWORD> secure_failure{0};
    std::atomic<int> owners{1};

    void report(DWORD what, DWORD detail) noexcept {
        info = detail;
        status = what;
        SetEvent(wake.get());
    }

    void release() noexcept {
        if (--owners == 0)
            delete this;
    }
};

// Runs on WinHTTP's threads (or inside the call that started the operation).
// C code calls it: it only stores numbers and never throws.
void CALLBACK on_status(HINTERNET, DWORD_PTR context, DWORD status, LPVOID info,
                        DWORD length) noexcept {
    auto* completion = reinterpret_cast<Completion*>(context);
    if (!completion)
        return;
    switch (status) {
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE:
        completion->report(status, 0);
        break;
    case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE:
        completion->report(status, *static_cast<DWORD*>(info));
        break;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE:
        completion->report(status, length);
        break;
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
        completion->report(status, static_cast<WINHTTP_ASYNC_RESULT*>(info)->dwError);
        break;
    case WINHTTP_CALLBACK_STATUS_SECURE_FAILURE:
        if (info)
            completion->secure_failure = *static_cast<DWORD*>(info);
        break;
    case WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING:
        completion->release();
        break;
    default:
        break;
    }
}

std::string describe_secure_failure(DWORD flags) {
    static constexpr std::pair<DWORD, std::string_view> reasons[] = {
        {WINHTTP_CALLBACK_STATUS_FLAG_CERT_REV_FAILED, "its revocation could not be checked"},
        {WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CERT, "it is invalid"},
        {WINHTTP_CALLBACK_STATUS_FLAG_CERT_REVOKED, "it was revoked"},
        {WINHTTP_CALLBACK_STATUS_FLAG_INVALID_CA, "no trusted authority issued it"},
        {WINHTTP_CALLBACK_STATUS_FLAG_CERT_CN_INVALID, "it names another host"},
        {WINHTTP_CALLBACK_STATUS_FLAG_CERT_DATE_INVALID, "it has expired or is not valid yet"},
    };
    std::string text;
    for (auto [flag, reason] : reasons) {
        if (!(flags & flag))
            continue;
        text += text.empty() ? "the server's certificate is refused: " : ", ";
        text += reason;
    }
    return text;
}

// The proxy to use, decided once per transfer: the request's own choice, or
// the system's settings for the current user, or WinHTTP's own setting.
struct ProxyChoice {
    DWORD access = WINHTTP_ACCESS_TYPE_DEFAULT_PROXY;
    std::wstring proxy;  // for a named proxy
    std::wstring bypass; // its bypass list
    bool auto_detect = false;
    std::wstring script_url; // a PAC script's address
};

ProxyChoice choose_proxy(const HttpRequest& request) {
    ProxyChoice choice;
    if (request.no_proxy) {
        choice.access = WINHTTP_ACCESS_TYPE_NO_PROXY;
        return choice;
    }
    if (request.proxy) {
        // An http proxy (the only kind WinHTTP speaks to) as "host:port".
        auto url = parse_url(*request.proxy);
        choice.access = WINHTTP_ACCESS_TYPE_NAMED_PROXY;
        if (url && url->host)
            choice.proxy = widen(*url->host + ":" + std::to_string(url->port ? *url->port : 80));
        return choice;
    }
    WINHTTP_CURRENT_USER_IE_PROXY_CONFIG user{};
    if (!WinHttpGetIEProxyConfigForCurrentUser(&user))
        return choice;
    auto take = [](LPWSTR text) {
        std::wstring value = text ? text : L"";
        if (text)
            GlobalFree(text);
        return value;
    };
    choice.auto_detect = user.fAutoDetect;
    choice.script_url = take(user.lpszAutoConfigUrl);
    choice.proxy = take(user.lpszProxy);
    choice.bypass = take(user.lpszProxyBypass);
    if (!choice.proxy.empty())
        choice.access = WINHTTP_ACCESS_TYPE_NAMED_PROXY;
    return choice;
}

// How long a request waits for automatic detection to name a PAC script. A
// network that offers one (by DHCP or a "wpad" host) answers within a second
// or two; one that offers none can keep Windows looking for several seconds
// more, and every request would pay for it before its first byte. Past this
// the request goes direct (or through the fixed proxy); detection goes on,
// and what it finds serves the requests after it.
constexpr milliseconds pac_detection_bound{5000};

// Where automatic detection finds a PAC script (WPAD over DHCP and DNS).
// WinHttpDetectAutoProxyConfigUrl is the only call that names the script, and
// nothing interrupts it: the asynchronous resolver (WinHttpCreateProxyResolver)
// answers for one address without naming its source, and Wine's always fails.
// So it runs on the detection's own thread, which nobody waits for.
ProxyDiscoveryOnce::Outcome detect_pac_script(std::stop_token) {
    wchar_t* found = nullptr;
    if (!WinHttpDetectAutoProxyConfigUrl(
            WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A, &found) ||
        !found)
        return std::nullopt;
    std::string address = narrow(found);
    GlobalFree(found);
    if (address.empty())
        return std::nullopt;
    return address;
}

// One per run: the network's WPAD configuration does not change while the
// update check runs. A look-up still under way when the process ends is
// ended with it, unwaited for.
ProxyDiscoveryOnce& pac_script_detection() {
    static ProxyDiscoveryOnce detection(detect_pac_script);
    return detection;
}

// Asks the PAC scripts, in turn, which proxy serves `url`. Nothing when
// none gives an answer; the session's fixed proxy (or WinHTTP's own setting)
// then applies.
std::optional<WINHTTP_PROXY_INFO> proxy_from_scripts(const std::vector<std::wstring>& scripts,
                                                     const std::wstring& url,
                                                     const HttpRequest& request) {
    if (scripts.empty())
        return std::nullopt;
    // A session of its own: asking a script is synchronous.
    InternetHandle session(WinHttpOpen(widen(request.user_agent).c_str(),
                                       WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                       WINHTTP_NO_PROXY_BYPASS, 0));
    if (!session)
        return std::nullopt;
    if (request.connect_timeout) {
        const int ms = int(request.connect_timeout->count());
        WinHttpSetTimeouts(session.get(), ms, ms, ms, ms);
    }
    for (const auto& script : scripts) {
        WINHTTP_AUTOPROXY_OPTIONS options{};
        options.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
        options.lpszAutoConfigUrl = script.c_str();
        options.fAutoLogonIfChallenged = TRUE;
        WINHTTP_PROXY_INFO info{};
        if (WinHttpGetProxyForUrl(session.get(), url.c_str(), &options, &info))
            return info;
    }
    return std::nullopt;
}

struct ProxyInfoStrings {
    WINHTTP_PROXY_INFO info;
    ~ProxyInfoStrings() {
        if (info.lpszProxy)
            GlobalFree(info.lpszProxy);
        if (info.lpszProxyBypass)
            GlobalFree(info.lpszProxyBypass);
    }
};

// One request and its connection, with the completion its callback reports to.
class Exchange {
  public:
    Exchange() = default;
    Exchange(const Exchange&) = delete;
    Exchange& operator=(const Exchange&) = delete;
    ~Exchange() {
        if (request_)
            WinHttpCloseHandle(request_);
        connection_.reset();
        if (completion_)
            completion_->release();
    }

    std::expected<void, HttpError> open(HINTERNET session, const Url& url) {
        completion_ = new (std::nothrow) Completion;
        if (!completion_ || !completion_->wake)
            return std::unexpected(http_error("out of memory for an HTTP request"));
        const std::string host =
            url.host->starts_with('[') ? url.host->substr(1, url.host->size() - 2) : *url.host;
        const bool secure = url.scheme == "https";
        const INTERNET_PORT port = url.port ? *url.port : secure ? 443 : 80;
        connection_.reset(WinHttpConnect(session, widen(host).c_str(), port, 0));
        if (!connection_)
            return std::unexpected(last_error("WinHttpConnect"));
        const std::string target = url.path + (url.query ? "?" + *url.query : "");
        request_ = WinHttpOpenRequest(connection_.get(), L"GET", widen(target).c_str(), nullptr,
                                      WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                      secure ? WINHTTP_FLAG_SECURE : 0);
        if (!request_)
            return std::unexpected(last_error("WinHttpOpenRequest"));
        DWORD_PTR context = reinterpret_cast<DWORD_PTR>(completion_);
        if (!WinHttpSetOption(request_, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context))
            return std::unexpected(last_error("WinHttpSetOption"));
        // The handle's share, given back when WinHTTP reports it closing.
        ++completion_->owners;
        if (WinHttpSetStatusCallback(request_, on_status,
                                     WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS |
                                         WINHTTP_CALLBACK_FLAG_SECURE_FAILURE |
                                         WINHTTP_CALLBACK_FLAG_HANDLES,
                                     0) == WINHTTP_INVALID_STATUS_CALLBACK) {
            --completion_->owners;
            return std::unexpected(last_error("WinHttpSetStatusCallback"));
        }
        // Redirects are followed by this client, under its own rules.
        DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
        if (!WinHttpSetOption(request_, WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy))
            return std::unexpected(last_error("WinHttpSetOption"));
        return {};
    }

    HINTERNET request() const { return request_; }
    Completion& completion() const { return *completion_; }

  private:
    Completion* completion_ = nullptr;
    InternetHandle connection_;
    HINTERNET request_ = nullptr;
};

class WinHttpTransfer {
  public:
    WinHttpTransfer(const HttpRequest& request, AnswerDelivery& delivery)
        : request_(request), delivery_(delivery), start_(Clock::now()), pace_(request, start_) {}

    std::expected<void, HttpError> run();

  private:
    std::expected<void, HttpError> open_session();
    // The PAC scripts to ask, in the order of the user's settings: the one
    // automatic detection found, then the one the user named.
    std::expected<std::vector<std::wstring>, HttpError> pac_scripts();
    std::expected<void, HttpError> exchange(const Url& url, std::optional<Url>& redirect);
    // Waits until WinHTTP completes `expected`; checks the stop request, the
    // time-out and the pace while it waits.
    std::expected<DWORD, HttpError> wait_for(Completion& completion, DWORD expected,
                                             std::string_view call);
    std::expected<std::wstring, HttpError> query_text(HINTERNET request, DWORD what);

    // Without a bound of the request's own, libcurl's default.
    milliseconds connect_bound() const {
        return request_.connect_timeout.value_or(milliseconds(300'000));
    }

    const HttpRequest& request_;
    AnswerDelivery& delivery_;
    Clock::time_point start_;
    TransferPace pace_;
    ProxyChoice proxy_;
    // Until the request is on its way: WinHTTP's own connect time-out does
    // not cover the TLS handshake.
    std::optional<Clock::time_point> connect_deadline_;
    // The whole request, redirects included, waits for automatic detection
    // until then at most.
    std::optional<Clock::time_point> detection_deadline_;
    std::unique_ptr<void, EventCloser> stop_wake_{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    InternetHandle session_;
};

std::expected<void, HttpError> WinHttpTransfer::open_session() {
    proxy_ = choose_proxy(request_);
    const wchar_t* proxy = proxy_.access == WINHTTP_ACCESS_TYPE_NAMED_PROXY ? proxy_.proxy.c_str()
                                                                            : WINHTTP_NO_PROXY_NAME;
    const wchar_t* bypass =
        proxy_.access == WINHTTP_ACCESS_TYPE_NAMED_PROXY && !proxy_.bypass.empty()
            ? proxy_.bypass.c_str()
            : WINHTTP_NO_PROXY_BYPASS;
    session_.reset(WinHttpOpen(widen(request_.user_agent).c_str(), proxy_.access, proxy, bypass,
                               WINHTTP_FLAG_ASYNC));
    if (!session_)
        return std::unexpected(last_error("WinHttpOpen"));
    // Name resolution and connecting each have the connect bound, and the
    // whole way to a sent request is checked against it too; sending and
    // receiving are bounded by the pace rules instead, so WinHTTP's own 30 s
    // do not apply.
    const int connect_ms = int(connect_bound().count());
    if (!WinHttpSetTimeouts(session_.get(), connect_ms, connect_ms, 0, 0))
        return std::unexpected(last_error("WinHttpSetTimeouts"));
    return {};
}

std::expected<std::vector<std::wstring>, HttpError> WinHttpTransfer::pac_scripts() {
    std::vector<std::wstring> scripts;
    if (proxy_.auto_detect) {
        const auto now = Clock::now();
        if (!detection_deadline_)
            detection_deadline_ = now + pac_detection_bound;
        auto bound = *detection_deadline_ - now;
        if (request_.timeout)
            bound = std::min(bound, start_ + *request_.timeout - now);
        const auto waited = pac_script_detection().wait(
            std::max(std::chrono::ceil<milliseconds>(bound), milliseconds(0)), request_.stop);
        if (waited.end == ProxyDiscoveryOnce::WaitEnd::stopped)
            return std::unexpected(http_error(std::string(stopped_text)));
        if (waited.outcome)
            scripts.push_back(widen(*waited.outcome));
    }
    if (!proxy_.script_url.empty() && (scripts.empty() || scripts.front() != proxy_.script_url))
        scripts.push_back(proxy_.script_url);
    return scripts;
}

std::expected<DWORD, HttpError> WinHttpTransfer::wait_for(Completion& completion, DWORD expected,
                                                          std::string_view call) {
    for (;;) {
        const DWORD status = completion.status.exchange(0);
        if (status == expected)
            return completion.info.load();
        if (status == WINHTTP_CALLBACK_STATUS_REQUEST_ERROR) {
            const DWORD code = completion.info.load();
            if (code == ERROR_WINHTTP_SECURE_FAILURE) {
                if (auto reason = describe_secure_failure(completion.secure_failure);
                    !reason.empty())
                    return std::unexpected(http_error(std::move(reason)));
            }
            return std::unexpected(winhttp_error(call, code));
        }
        if (request_.stop.stop_requested())
            return std::unexpected(http_error(std::string(stopped_text)));
        const auto now = Clock::now();
        if (auto pace = pace_.check(now); !pace)
            return std::unexpected(pace.error());
        auto wait = pace_.next_check_in(now);
        if (request_.timeout) {
            const auto left = start_ + *request_.timeout - now;
            if (left <= Clock::duration::zero())
                return std::unexpected(http_error("Timeout: the transfer took longer than " +
                                                  std::to_string(request_.timeout->count()) +
                                                  " ms"));
            wait = std::min(wait, std::chrono::ceil<milliseconds>(left));
        }
        if (connect_deadline_) {
            const auto left = *connect_deadline_ - now;
            if (left <= Clock::duration::zero())
                return std::unexpected(http_error("Timeout: no connection within " +
                                                  std::to_string(connect_bound().count()) + " ms"));
            wait = std::min(wait, std::chrono::ceil<milliseconds>(left));
        }
        const HANDLE events[] = {completion.wake.get(), stop_wake_.get()};
        WaitForMultipleObjects(2, events, FALSE, DWORD(wait.count()));
    }
}

std::expected<std::wstring, HttpError> WinHttpTransfer::query_text(HINTERNET request, DWORD what) {
    DWORD bytes = 0;
    WinHttpQueryHeaders(request, what, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER,
                        &bytes, WINHTTP_NO_HEADER_INDEX);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER)
        return std::unexpected(last_error("WinHttpQueryHeaders"));
    std::wstring text(bytes / sizeof(wchar_t), L'\0');
    if (!WinHttpQueryHeaders(request, what, WINHTTP_HEADER_NAME_BY_INDEX, text.data(), &bytes,
                             WINHTTP_NO_HEADER_INDEX))
        return std::unexpected(last_error("WinHttpQueryHeaders"));
    text.resize(bytes / sizeof(wchar_t));
    return text;
}

std::expected<void, HttpError> WinHttpTransfer::exchange(const Url& url,
                                                         std::optional<Url>& redirect) {
    if (request_.stop.stop_requested())
        return std::unexpected(http_error(std::string(stopped_text)));
    Exchange exchange;
    if (auto opened = exchange.open(session_.get(), url); !opened)
        return opened;
    HINTERNET request = exchange.request();
    Completion& completion = exchange.completion();

    auto scripts = pac_scripts();
    if (!scripts)
        return std::unexpected(scripts.error());
    if (auto found = proxy_from_scripts(*scripts, widen(url.href()), request_)) {
        ProxyInfoStrings strings{*found};
        if (!WinHttpSetOption(request, WINHTTP_OPTION_PROXY, &strings.info, sizeof strings.info))
            return std::unexpected(last_error("WinHttpSetOption"));
    }

    for (const auto& [name, value] : request_.headers) {
        const std::wstring line = widen(name + ": " + value + "\r\n");
        if (!WinHttpAddRequestHeaders(request, line.c_str(), DWORD(line.size()),
                                      WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE))
            return std::unexpected(last_error("WinHttpAddRequestHeaders"));
    }

    connect_deadline_ = Clock::now() + connect_bound();
    if (!WinHttpSendRequest(request, WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0,
                            0, reinterpret_cast<DWORD_PTR>(&completion)))
        return std::unexpected(last_error("WinHttpSendRequest"));
    if (auto sent = wait_for(completion, WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE,
                             "WinHttpSendRequest");
        !sent)
        return std::unexpected(sent.error());
    connect_deadline_.reset();
    pace_.connected(Clock::now());
    if (!WinHttpReceiveResponse(request, nullptr))
        return std::unexpected(last_error("WinHttpReceiveResponse"));
    if (auto head = wait_for(completion, WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE,
                             "WinHttpReceiveResponse");
        !head)
        return std::unexpected(head.error());

    auto raw = query_text(request, WINHTTP_QUERY_RAW_HEADERS_CRLF);
    if (!raw)
        return std::unexpected(raw.error());
    const std::string head_text = narrow(*raw);
    pace_.received(head_text.size(), Clock::now());
    HeaderList headers;
    for (std::size_t start = 0; start < head_text.size();) {
        std::size_t end = head_text.find('\n', start);
        end = end == std::string::npos ? head_text.size() : end + 1;
        std::string_view line(head_text.data() + start, end - start);
        if (!line.starts_with("HTTP/")) // the status line
            read_head_line(headers, line);
        start = end;
    }
    DWORD status = 0;
    DWORD status_size = sizeof status;
    if (!WinHttpQueryHeaders(request, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &status_size,
                             WINHTTP_NO_HEADER_INDEX))
        return std::unexpected(last_error("WinHttpQueryHeaders"));
    if (status >= 300 && status < 400 && has_header(headers, "Location")) {
        for (const auto& [name, value] : headers) {
            if (!header_name_is(name, "Location"))
                continue;
            auto next = parse_url(value, url);
            if (!next)
                return std::unexpected(http_error("the redirect to `" + value +
                                                  "` is not a valid address: " + next.error()));
            redirect = std::move(*next);
            return {};
        }
    }

    if (!delivery_.head(int(status), headers))
        return delivery_.error();
    // A fixed buffer: the body streams through it to the caller.
    std::array<std::uint8_t, 64 * 1024> buffer;
    for (;;) {
        // Asking what is there first makes each read return at once with the
        // bytes that have arrived, rather than wait to fill the buffer.
        if (!WinHttpQueryDataAvailable(request, nullptr))
            return std::unexpected(last_error("WinHttpQueryDataAvailable"));
        auto available = wait_for(completion, WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE,
                                  "WinHttpQueryDataAvailable");
        if (!available)
            return std::unexpected(available.error());
        if (*available == 0)
            break;
        const DWORD wanted = std::min<DWORD>(*available, DWORD(buffer.size()));
        if (!WinHttpReadData(request, buffer.data(), wanted, nullptr))
            return std::unexpected(last_error("WinHttpReadData"));
        auto read = wait_for(completion, WINHTTP_CALLBACK_STATUS_READ_COMPLETE, "WinHttpReadData");
        if (!read)
            return std::unexpected(read.error());
        if (*read == 0)
            break;
        pace_.received(*read, Clock::now());
        if (!delivery_.body(std::span(buffer.data(), *read)))
            return delivery_.error();
    }
    if (auto announced = announced_body_length(headers);
        announced && delivery_.body_received() < *announced)
        return std::unexpected(http_error("the answer ended after " +
                                          std::to_string(delivery_.body_received()) + " of " +
                                          std::to_string(*announced) + " bytes"));
    return {};
}

std::expected<void, HttpError> WinHttpTransfer::run() {
    if (!stop_wake_)
        return std::unexpected(last_error("CreateEventW"));
    std::stop_callback wake(request_.stop, [this] { SetEvent(stop_wake_.get()); });
    auto url = parse_url(request_.url);
    if (!url)
        return std::unexpected(
            http_error("invalid address `" + request_.url + "`: " + url.error()));
    if (url->scheme != "https" && url->scheme != "http")
        return std::unexpected(http_error("unsupported protocol `" + url->scheme + "`"));
    if (!url->host || url->host->empty())
        return std::unexpected(http_error("the address `" + request_.url + "` names no host"));
    if (auto opened = open_session(); !opened)
        return opened;
    for (int redirects = 0;; ++redirects) {
        std::optional<Url> redirect;
        if (auto done = exchange(*url, redirect); !done || !redirect)
            return done;
        // The endpoint's https rule would mean nothing if a redirect could
        // lead to plain http, so redirects may only go to https.
        if (redirect->scheme != "https")
            return std::unexpected(
                http_error("the redirect to `" + redirect->href() + "` does not use https"));
        if (redirects + 1 > max_http_redirects)
            return std::unexpected(
                http_error("more than " + std::to_string(max_http_redirects) + " redirects"));
        url = std::move(*redirect);
    }
}

} // namespace

std::span<const std::string_view> supported_proxy_schemes() {
    // WinHTTP speaks plain HTTP to a proxy (a CONNECT tunnel for https).
    static constexpr std::string_view schemes[] = {"http"};
    return schemes;
}

std::expected<void, HttpError> send_http_get(const HttpRequest& request, AnswerDelivery& delivery) {
    WinHttpTransfer transfer(request, delivery);
    auto done = transfer.run();
    if (!done && delivery.failed())
        return delivery.error();
    return done;
}

} // namespace quorvan::net
