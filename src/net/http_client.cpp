/*
 * Holds the part of the HTTP client that is the same for every backend: checking a request,
 * reading header lines and passing the answer to the caller. http_get checks the settings, then
 * lends send_http_get an AnswerDelivery, through which the backend reports the head first and the
 * body after it. A false return tells the backend to stop, and the reason stays in the delivery
 * until error() fetches it. http_get does not consult the desktop's proxy settings, so
 * follow_desktop_proxy has to be called before it.
 */
#include "net/http_client.hpp"

#include "net/http_client_shared.hpp"
#include "platform/platform.hpp"
#include "url/url.hpp"

#include <algorithm>
#include <charconv>
#include <exception>
#include <new>

namespace quorvan::net {

using url::parse_url;

namespace {

// CR and LF are cut only at the end, where a raw header line carries its line break.
std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t'))
        s.remove_prefix(1);
    while (!s.empty() &&
           (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

// A line break inside a name or value would end the header early and make the rest a header of its
// own.
bool one_line(std::string_view text) {
    return text.find_first_of("\r\n") == text.npos;
}

constexpr std::string_view out_of_memory_text = "out of memory while receiving the answer";

} // namespace

HttpError http_error(std::string text) {
    return HttpError{std::move(text)};
}

bool header_name_is(std::string_view name, std::string_view wanted) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    return name.size() == wanted.size() &&
           std::equal(name.begin(), name.end(), wanted.begin(),
                      [&](char x, char y) { return lower(x) == lower(y); });
}

bool has_header(const HeaderList& headers, std::string_view name) {
    return std::any_of(headers.begin(), headers.end(),
                       [name](const auto& header) { return header_name_is(header.first, name); });
}

// Takes one raw line. A line that starts with a blank continues the previous value: "X: a"
// followed by "  b" gives "a b". The split is at the first colon, so a value such as a URL keeps
// its own; a line without a colon is dropped.
void read_head_line(HeaderList& headers, std::string_view line) {
    if (!line.empty() && (line.front() == ' ' || line.front() == '\t')) {
        if (!headers.empty() && !trim(line).empty())
            headers.back().second += " " + std::string(trim(line));
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
        headers.emplace_back(std::string(line.substr(0, colon)),
                             std::string(trim(line.substr(colon + 1))));
    }
}

std::optional<std::uint64_t> announced_body_length(const HeaderList& headers) {
    // With a transfer encoding, Content-Length does not give the size of the body.
    if (has_header(headers, "Transfer-Encoding"))
        return std::nullopt;
    for (const auto& [name, value] : headers) {
        if (!header_name_is(name, "Content-Length"))
            continue;
        std::uint64_t length = 0;
        auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), length);
        // The whole value must be a number that fits: "12, 12", "-5" and an overflowing value all
        // count as no announcement, which leaves the limit to the count in body().
        if (ec != std::errc{} || end != value.data() + value.size() || value.empty())
            return std::nullopt;
        return length;
    }
    return std::nullopt;
}

template <class Step> bool AnswerDelivery::guarded(Step&& step) noexcept {
    try {
        return step();
    } catch (const std::bad_alloc&) {
        fail(out_of_memory_text);
    } catch (const std::exception& e) {
        // Joining the text allocates and may throw again; an exception that left this noexcept
        // function would end the program.
        try {
            fail(std::string("the answer could not be handled: ") + e.what());
        } catch (...) {
            out_of_memory_ = true;
        }
    } catch (...) {
        fail("the answer could not be handled");
    }
    return false;
}

bool AnswerDelivery::head(int status, const HeaderList& headers) noexcept {
    // Set before the callback runs, so a head that was refused is not delivered a second time.
    head_delivered_ = true;
    return guarded([&] {
        if (auto ok = on_head_(HttpResponseHead{status, headers}); !ok) {
            failure_ = ok.error();
            return false;
        }
        if (!max_body_bytes_)
            return true;
        auto length = announced_body_length(headers);
        // A length equal to the limit passes. The caller's on_head has already seen the head by
        // now.
        if (length && *length > *max_body_bytes_) {
            failure_ =
                http_error("the response announces " + std::to_string(*length) +
                           " bytes, more than the limit of " + std::to_string(*max_body_bytes_));
            return false;
        }
        return true;
    });
}

bool AnswerDelivery::body(std::span<const std::uint8_t> bytes) noexcept {
    return guarded([&] {
        // Counted before the chunk is handed on: with a limit of 10, two chunks of 6 bytes make
        // 12, and the second is refused whole, so on_chunk never gets more than the limit.
        received_ += bytes.size();
        if (max_body_bytes_ && received_ > *max_body_bytes_) {
            failure_ = http_error("the response body exceeds the limit of " +
                                  std::to_string(*max_body_bytes_) + " bytes");
            return false;
        }
        auto handled = on_chunk_(bytes);
        if (!handled)
            failure_ = handled.error();
        return handled.has_value();
    });
}

void AnswerDelivery::fail(HttpError error) noexcept {
    failure_ = std::move(error);
}

void AnswerDelivery::fail(std::string_view text) noexcept {
    try {
        failure_ = http_error(std::string(text));
    } catch (...) {
        out_of_memory_ = true;
    }
}

// Meant for after a failure. When no error is stored, the cause is taken to be that memory ran out
// even for its text.
std::unexpected<HttpError> AnswerDelivery::error() const {
    if (failure_)
        return std::unexpected(*failure_);
    return std::unexpected(http_error(std::string(out_of_memory_text)));
}

std::string updater_user_agent(std::string_view version) {
    return "quorvan-updater/" + std::string(version);
}

void follow_desktop_proxy(HttpRequest& request) {
    if (request.proxy || request.no_proxy)
        return;
    auto desktop = platform::desktop_proxy_for(request.url);
    if (!desktop)
        return;
    // An empty answer means a direct connection. It has to be stated as no_proxy, since a request
    // with neither field set leaves the choice of proxy to the backend's defaults.
    if (desktop->empty())
        request.no_proxy = true;
    else
        request.proxy = std::move(*desktop);
}

std::expected<void, HttpError> check_http_client_settings(const HttpRequest& request) {
    for (const auto& [name, value] : request.headers) {
        if (name.empty() || !one_line(name) || !one_line(value) ||
            name.find(':') != std::string::npos)
            return std::unexpected(http_error("invalid request header `" + name + "`"));
    }
    // With no_proxy set the address goes unused, so a bad one is no error.
    if (request.proxy && !request.no_proxy) {
        auto url = parse_url(*request.proxy);
        if (!url)
            return std::unexpected(http_error("invalid proxy address: " + url.error()));
        auto schemes = supported_proxy_schemes();
        // The list comes from the backend, so the same address can be usable with one and not with
        // another.
        if (std::find(schemes.begin(), schemes.end(), url->scheme) == schemes.end() || !url->host ||
            url->host->empty())
            return std::unexpected(http_error("unusable proxy address `" + *request.proxy + "`"));
    }
    return {};
}

std::expected<void, HttpError> http_get(const HttpRequest& request, const HttpHeadCallback& on_head,
                                        const HttpChunkCallback& on_chunk) {
    if (auto ok = check_http_client_settings(request); !ok)
        return ok;
    AnswerDelivery delivery(request, on_head, on_chunk);
    return send_http_get(request, delivery);
}

} // namespace quorvan::net
