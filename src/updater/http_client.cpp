/*
 * Performs one blocking GET with libcurl and hands the answer to two callbacks: the head once,
 * then the body in chunks. http_get() checks the request, sets up an easy handle and runs it;
 * libcurl then calls on_header_line() and on_body_bytes(), which share a Transfer. Either can stop
 * the transfer by storing an error in Transfer::failure and returning a count libcurl takes as
 * failure, and http_get() prefers that error to libcurl's own. http_get() does not call
 * follow_desktop_proxy(), so a caller that wants the system's proxy must run it on the request
 * first.
 */
#include "updater/http_client.hpp"

#include "shell/platform.hpp"
#include "updater/url.hpp"

#include <algorithm>
#include <charconv>
#include <curl/curl.h>
#include <memory>
#include <mutex>

namespace quorvan::updater {
namespace {

using HeadCallback = std::function<std::expected<void, UpdateError>(const HttpResponseHead&)>;
using ChunkCallback =
    std::function<std::expected<void, UpdateError>(std::span<const std::uint8_t>)>;

UpdateError http_error(std::string text) {
    return make_error(UpdateError::Kind::http, std::move(text));
}

bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
               return lower(x) == lower(y);
           });
}

// Line ends are stripped only at the back, where header lines carry them: "  text\r\n" gives
// "text".
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() &&
           (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

std::optional<std::uint64_t> content_length(const HeaderList& headers) {
    for (const auto& [name, value] : headers) {
        if (!iequals(name, "Content-Length"))
            continue;
        std::uint64_t length = 0;
        // The whole value must be a number that fits 64 bits: "12a" stops before the end, and an
        // overflow sets ec. Both count as no length, so only the running count in on_body_bytes()
        // then limits the body. The first such header decides.
        auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
        if (ec != std::errc{} || end != value.data() + value.size() || value.empty())
            return std::nullopt;
        return length;
    }
    return std::nullopt;
}

bool has_header(const HeaderList& headers, std::string_view name) {
    return std::any_of(headers.begin(), headers.end(),
                       [name](const auto& header) { return iequals(header.first, name); });
}

struct CurlDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};
struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// State of one transfer, shared with libcurl's callbacks.
struct Transfer {
    CURL* curl;
    const HeadCallback& on_head;
    const ChunkCallback& on_chunk;
    std::optional<std::uint64_t> max_body_bytes;
    HeaderList headers; // of the latest response; redirects and 1xx start over
    bool head_delivered = false;
    std::uint64_t received = 0;
    // Why a callback stopped the transfer; set before the failing return.
    std::optional<UpdateError> failure;

    // Called when a head is complete and libcurl will not follow it, and at
    // the latest with the first byte of the body (libcurl hands on the body of
    // the final response only) or after a transfer without one.
    bool deliver_head() {
        // Set before on_head runs, so a refused head is not offered again.
        head_delivered = true;
        long status = 0;
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
        // The status is not judged here: a 404 reaches on_head like a 200, and on_head decides
        // whether to go on.
        if (auto ok = on_head(HttpResponseHead{int(status), headers}); !ok) {
            failure = ok.error();
            return false;
        }
        if (max_body_bytes) {
            // Refuses an oversized body before any of it is passed on; without a usable length the
            // limit is applied while the body arrives.
            auto length = content_length(headers);
            if (length && *length > *max_body_bytes) {
                failure =
                    http_error("the response announces " + std::to_string(*length) +
                               " bytes, more than the limit of " + std::to_string(*max_body_bytes));
                return false;
            }
        }
        return true;
    }
};

std::size_t on_header_line(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    std::size_t bytes = size * count;
    std::string_view line(data, bytes);
    if (t.head_delivered) // trailers
        return bytes;
    // Each response begins with a status line, so after a redirect only the last response's
    // headers remain.
    if (line.starts_with("HTTP/")) {
        t.headers.clear();
    } else if (line == "\r\n" || line == "\n") {
        // The blank line ends a head. For a 100, or a 302 with a Location, delivery waits for the
        // next response; a 302 without one is final and is delivered.
        long status = 0;
        curl_easy_getinfo(t.curl, CURLINFO_RESPONSE_CODE, &status);
        const bool interim = status >= 100 && status < 200;
        // A redirect with a Location is followed (or fails) by libcurl.
        const bool followed = status >= 300 && status < 400 && has_header(t.headers, "Location");
        // Returning 0 for a non-empty line makes libcurl abort the transfer.
        if (!interim && !followed && !t.deliver_head())
            return 0;
    } else if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
        // A folded line continues the value before it: "a" followed by "  b" becomes "a b".
        if (!t.headers.empty() && !trim(line).empty())
            t.headers.back().second += " " + std::string(trim(line));
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
        t.headers.emplace_back(std::string(line.substr(0, colon)),
                               std::string(trim(line.substr(colon + 1))));
    }
    return bytes;
}

std::size_t on_body_bytes(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    std::size_t bytes = size * count;
    if (!t.head_delivered && !t.deliver_head())
        return CURL_WRITEFUNC_ERROR;
    // Counted before the check, so the chunk that crosses the limit is not passed on: with a limit
    // of 1000 and 900 received, a chunk of 200 fails at 1100, and on_chunk has seen 900 bytes.
    t.received += bytes;
    if (t.max_body_bytes && t.received > *t.max_body_bytes) {
        t.failure = http_error("the response body exceeds the limit of " +
                               std::to_string(*t.max_body_bytes) + " bytes");
        return CURL_WRITEFUNC_ERROR;
    }
    auto ok = t.on_chunk(std::span(reinterpret_cast<const std::uint8_t*>(data), bytes));
    if (!ok) {
        t.failure = ok.error();
        return CURL_WRITEFUNC_ERROR;
    }
    return bytes;
}

bool one_line(std::string_view text) {
    return text.find_first_of("\r\n") == text.npos;
}

std::string curl_text(CURLcode code, const char* detail) {
    std::string text = curl_easy_strerror(code);
    if (detail && *detail)
        text += std::string(": ") + std::string(trim(detail));
    return text;
}

} // namespace

std::string_view updater_user_agent() {
    return "quorvan-updater/1.1.3";
}

// Explicit settings win. No answer leaves the request as it was, an empty answer means a direct
// connection, and anything else becomes the proxy, which http_get() then checks like a configured
// one.
void follow_desktop_proxy(HttpRequest& request) {
    if (request.proxy || request.no_proxy)
        return;
    auto desktop = platform::desktop_proxy_for(request.url);
    if (!desktop)
        return;
    if (desktop->empty())
        request.no_proxy = true;
    else
        request.proxy = std::move(*desktop);
}

std::expected<void, UpdateError> check_http_client_settings(const HttpRequest& request) {
    for (const auto& [name, value] : request.headers) {
        // A line break would end the header early and start another, and a colon in the name would
        // move the split between name and value.
        if (name.empty() || !one_line(name) || !one_line(value) ||
            name.find(':') != std::string::npos)
            return std::unexpected(http_error("invalid request header `" + name + "`"));
    }
    // With no_proxy set the address is unused, so it is not checked either.
    if (request.proxy && !request.no_proxy) {
        auto url = parse_url(*request.proxy);
        if (!url)
            return std::unexpected(http_error("invalid proxy address: " + url.error()));
        static constexpr std::string_view schemes[] = {"http",    "https",  "socks4",
                                                       "socks4a", "socks5", "socks5h"};
        if (std::find(std::begin(schemes), std::end(schemes), url->scheme) == std::end(schemes) ||
            !url->host || url->host->empty())
            return std::unexpected(http_error("unusable proxy address `" + *request.proxy + "`"));
    }
    return {};
}

std::expected<void, UpdateError> http_get(const HttpRequest& request, const HeadCallback& on_head,
                                          const ChunkCallback& on_chunk) {
    if (auto ok = check_http_client_settings(request); !ok)
        return ok;

    static std::once_flag global_init;
    // curl_global_init must run before other libcurl use; call_once makes concurrent first
    // requests wait for it.
    std::call_once(global_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

    std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
    if (!handle)
        return std::unexpected(http_error("could not create an HTTP client"));
    CURL* curl = handle.get();

    std::unique_ptr<curl_slist, SlistDeleter> header_list;
    for (const auto& [name, value] : request.headers) {
        // "Name;" is libcurl's way of sending a header with an empty value.
        std::string line = value.empty() ? name + ";" : name + ": " + value;
        // On failure the old list is untouched and still owned by header_list. On success a
        // non-empty list keeps its head pointer, so it is released first: reset() alone would free
        // the list it has just been given.
        curl_slist* grown = curl_slist_append(header_list.get(), line.c_str());
        if (!grown)
            return std::unexpected(http_error("out of memory for request headers"));
        (void)header_list.release();
        header_list.reset(grown);
    }

    Transfer transfer{curl, on_head, on_chunk, request.max_body_bytes, {}, false, 0, std::nullopt};
    char error_buffer[CURL_ERROR_SIZE] = {};
    const std::string user_agent(updater_user_agent());

    // Keeps the first error of the calls below, so one check after the last is enough.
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
    option(curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L));
    option(curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L));
    option(curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L));
    option(curl_easy_setopt(curl, CURLOPT_USERAGENT, user_agent.c_str()));
    // libcurl does not copy this list, so header_list has to live until the transfer is over.
    option(curl_easy_setopt(curl, CURLOPT_HTTPHEADER, header_list.get()));
    // no_proxy wins over proxy. With neither set, libcurl still looks at its own proxy environment
    // variables.
    if (request.no_proxy) {
        option(curl_easy_setopt(curl, CURLOPT_PROXY, ""));
        option(curl_easy_setopt(curl, CURLOPT_NOPROXY, "*"));
    } else if (request.proxy) {
        option(curl_easy_setopt(curl, CURLOPT_PROXY, request.proxy->c_str()));
    }
    // Limits the whole transfer, body included; connect_timeout covers only the connection phase.
    if (request.timeout)
        option(curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(request.timeout->count())));
    if (request.connect_timeout)
        option(curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS,
                                long(request.connect_timeout->count())));
    if (request.stall_timeout) {
        // Below one byte per second for the whole period: nothing arrived.
        option(curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L));
        option(
            curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, long(request.stall_timeout->count())));
    }
    // A proxy tunnel's own "200 Connection established" is no answer of ours.
    option(curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L));
    option(curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header_line));
    option(curl_easy_setopt(curl, CURLOPT_HEADERDATA, &transfer));
    option(curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_body_bytes));
    option(curl_easy_setopt(curl, CURLOPT_WRITEDATA, &transfer));
    if (set != CURLE_OK)
        return std::unexpected(http_error(curl_text(set, error_buffer)));

    CURLcode result = curl_easy_perform(curl);
    // Checked before `result`, since a callback's refusal reaches libcurl only as a general write
    // error.
    if (transfer.failure)
        return std::unexpected(*transfer.failure);
    if (result != CURLE_OK)
        return std::unexpected(http_error(curl_text(result, error_buffer)));
    if (!transfer.head_delivered && !transfer.deliver_head())
        return std::unexpected(*transfer.failure);
    return {};
}

} // namespace quorvan::updater
