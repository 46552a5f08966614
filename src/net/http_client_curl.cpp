// The HTTP client's Linux backend over libcurl: HTTP/1.1, TLS verified
// against the system's trust store, proxies as libcurl takes them from the
// environment unless the request says otherwise.

#include "net/http_client_pace.hpp"
#include "net/http_client_shared.hpp"

#include <curl/curl.h>
#include <memory>
#include <mutex>

namespace quorvan::net {
namespace {

using Clock = TransferPace::Clock;

struct CurlDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct MultiDeleter {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
// An easy handle must leave its multi handle before either is cleaned up.
struct Attached {
    CURLM* multi;
    CURL* curl;
    Attached(CURLM* m, CURL* c) : multi(m), curl(c) {}
    Attached(const Attached&) = delete;
    Attached& operator=(const Attached&) = delete;
    ~Attached() { curl_multi_remove_handle(multi, curl); }
};

// State of one transfer, shared with libcurl's callbacks. The callbacks are
// called from C and never throw: AnswerDelivery catches what the caller's
// callbacks throw, and the header bookkeeping here is guarded the same way.
struct Transfer {
    CURL* curl;
    AnswerDelivery& delivery;
    TransferPace& pace;
    HeaderList headers; // of the latest response; redirects and 1xx start over

    // Called when a head is complete and libcurl will not follow it, and at
    // the latest with the first byte of the body (libcurl hands on the body of
    // the final response only) or after a transfer without one.
    bool deliver_head() noexcept {
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        return delivery.head(int(status), headers);
    }
};

bool is_end_of_head(std::string_view line) {
    return line == "\r\n" || line == "\n";
}

std::size_t on_header_line(char* data, std::size_t size, std::size_t count, void* user) noexcept {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    t.pace.received(bytes, Clock::now());
    const std::string_view line(data, bytes);
    if (t.delivery.head_delivered()) // trailers
        return bytes;
    if (!is_end_of_head(line)) {
        try {
            if (line.starts_with("HTTP/"))
                t.headers.clear();
            else
                read_head_line(t.headers, line);
        } catch (...) {
            // Only allocation can fail here.
            t.delivery.fail("out of memory while receiving the answer");
            return 0;
        }
        return bytes;
    }
    long status = 0;
    curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
    const bool interim = status >= 100 && status < 200;
    // A redirect with a Location is followed (or fails) by libcurl.
    const bool followed = status >= 300 && status < 400 && has_header(t.headers, "Location");
    if (!interim && !followed && !t.deliver_head())
        return 0;
    return bytes;
}

int on_connected(void* user, char*, char*, int, int) noexcept {
    static_cast<Transfer*>(user)->pace.connected(Clock::now());
    return CURL_PREREQFUNC_OK;
}

std::size_t on_body_bytes(char* data, std::size_t size, std::size_t count, void* user) noexcept {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t bytes = size * count;
    t.pace.received(bytes, Clock::now());
    if (!t.delivery.head_delivered() && !t.deliver_head())
        return CURL_WRITEFUNC_ERROR;
    if (!t.delivery.body(std::span(reinterpret_cast<const std::uint8_t*>(data), bytes)))
        return CURL_WRITEFUNC_ERROR;
    return bytes;
}

std::string_view trim_end(std::string_view s) {
    while (!s.empty() && (s.back() == ' ' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

std::string curl_text(CURLcode code, const char* detail) {
    std::string text = curl_easy_strerror(code);
    if (detail && *detail)
        text += std::string(": ") + std::string(trim_end(detail));
    return text;
}

} // namespace

std::span<const std::string_view> supported_proxy_schemes() {
    static constexpr std::string_view schemes[] = {"http",    "https",  "socks4",
                                                   "socks4a", "socks5", "socks5h"};
    return schemes;
}

std::expected<void, HttpError> send_http_get(const HttpRequest& request, AnswerDelivery& delivery) {
    static std::once_flag global_init;
    std::call_once(global_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
    if (!handle)
        return std::unexpected(http_error("could not create an HTTP client"));
    CURL* curl = handle.get();

    std::unique_ptr<curl_slist, SlistDeleter> header_list;
    for (const auto& [name, value] : request.headers) {
        // "Name;" is libcurl's way of sending a header with an empty value.
        std::string line = value.empty() ? name + ";" : name + ": " + value;
        curl_slist* grown = curl_slist_append(header_list.get(), line.c_str());
        if (!grown)
            return std::unexpected(http_error("out of memory for request headers"));
        (void)header_list.release();
        header_list.reset(grown);
    }

    TransferPace pace(request, Clock::now());
    Transfer transfer{curl, delivery, pace, {}};
    char error_buffer[CURL_ERROR_SIZE] = {};

    CURLcode set = CURLE_OK;
    auto option = [&set](CURLcode code) {
        if (set == CURLE_OK)
            set = code;
    };
    option(curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer));
    option(curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L));
    option(curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str()));
    option(curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L));
    option(curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1)));
    option(curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https"));
    // The endpoint's https rule would mean nothing if a redirect could lead to
    // plain http, so redirects may only go to https.
    option(curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https"));
    option(curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L));
    option(curl_easy_setopt(curl, CURLOPT_MAXREDIRS, long(max_http_redirects)));
    option(curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L));
    option(curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L));
    if (!request.user_agent.empty())
        option(curl_easy_setopt(curl, CURLOPT_USERAGENT, request.user_agent.c_str()));
    option(curl_easy_setopt(curl, CURLOPT_HTTPHEADER, header_list.get()));
    if (request.no_proxy) {
        option(curl_easy_setopt(curl, CURLOPT_PROXY, ""));
        option(curl_easy_setopt(curl, CURLOPT_NOPROXY, "*"));
    } else if (request.proxy) {
        option(curl_easy_setopt(curl, CURLOPT_PROXY, request.proxy->c_str()));
    }
    if (request.timeout)
        option(curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(request.timeout->count())));
    if (request.connect_timeout)
        option(curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                                long(request.connect_timeout->count())));
    // A proxy tunnel's own "200 Connection established" is no answer of ours.
    option(curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L));
    option(curl_easy_setopt(curl, CURLOPT_PREREQFUNCTION, on_connected));
    option(curl_easy_setopt(curl, CURLOPT_PREREQDATA, &transfer));
    option(curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header_line));
    option(curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer));
    option(curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body_bytes));
    option(curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer));
    if (set != CURLE_OK)
        return std::unexpected(http_error(curl_text(set, error_buffer)));

    // The multi interface rather than curl_easy_perform, so this thread waits
    // in curl_multi_poll, which a stop request can wake at once, and checks
    // the transfer's pace between waits.
    std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    if (!multi || curl_multi_add_handle(multi.get(), curl) != CURLM_OK)
        return std::unexpected(http_error("could not create an HTTP client"));
    Attached attached{multi.get(), curl};
    {
        std::stop_callback wake(request.stop, [m = multi.get()] { curl_multi_wakeup(m); });
        for (int running = 1;;) {
            if (request.stop.stop_requested()) {
                delivery.fail(stopped_text);
                break;
            }
            if (CURLMcode code = curl_multi_perform(multi.get(), &running); code != CURLM_OK) {
                delivery.fail(curl_multi_strerror(code));
                break;
            }
            if (running == 0)
                break;
            const auto now = Clock::now();
            if (auto pace_ok = pace.check(now); !pace_ok) {
                delivery.fail(pace_ok.error());
                break;
            }
            const int wait_ms = int(pace.next_check_in(now).count());
            if (CURLMcode code = curl_multi_poll(multi.get(), nullptr, 0, wait_ms, nullptr);
                code != CURLM_OK) {
                delivery.fail(curl_multi_strerror(code));
                break;
            }
        }
    }
    if (delivery.failed())
        return delivery.error();
    CURLcode result = CURLE_OK;
    int queued = 0;
    while (CURLMsg* message = curl_multi_info_read(multi.get(), &queued)) {
        if (message->msg == CURLMSG_DONE)
            result = message->data.result;
    }
    if (result != CURLE_OK)
        return std::unexpected(http_error(curl_text(result, error_buffer)));
    if (!delivery.head_delivered() && !transfer.deliver_head())
        return delivery.error();
    return {};
}

} // namespace quorvan::net
