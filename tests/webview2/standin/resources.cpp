/*
 * Implements the objects a program handles when it answers a resource request: header collections
 * and their iterator, the request, the response, and the deferral that puts off an event's
 * outcome. Headers are kept as a plain list of pairs, in order and with duplicates, and are looked
 * up without regard to case. The code that raises an event calls Deferrable::handlers_returned
 * after its handlers; the rest of the event runs once that call has been made and a deferral, if
 * taken, is completed. A response keeps the program's stream until both its references and its
 * holds are gone.
 */
#include "resources.hpp"

#include "call.hpp"
#include "dispatcher.hpp"
#include "log.hpp"
#include "sha256.hpp"
#include "text.hpp"

#include <utility>

namespace standin {
namespace {

// Compares ordinally and ignores case, so "content-type" finds "Content-Type" whatever the user's
// locale. Lengths are passed because a view need not end in a null.
bool same_name(std::wstring_view a, std::wstring_view b) {
    return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(),
                                static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// Of several headers with the same name the first wins. The pointer leads into the list and is
// good until the list changes.
const std::wstring* first_named(const HeaderList& headers, LPCWSTR name) {
    for (const auto& [key, value] : headers)
        if (same_name(key, name))
            return &value;
    return nullptr;
}

HeaderList all_named(const HeaderList& headers, LPCWSTR name) {
    HeaderList found;
    for (const auto& header : headers)
        if (same_name(header.first, name))
            found.push_back(header);
    return found;
}

// The list is taken by value, so an iterator walks a snapshot: headers set or removed later don't
// disturb it.
HRESULT iterator_over(HeaderList headers, ICoreWebView2HttpHeadersCollectionIterator** out) {
    auto* iterator = new HttpHeadersCollectionIterator(std::move(headers));
    return hand_out(iterator, static_cast<ICoreWebView2HttpHeadersCollectionIterator*>(iterator),
                    out);
}

// A missing header is reported as ERROR_NOT_FOUND with the output set to null, so a caller can
// tell it from a header whose value is empty.
HRESULT get_header(const HeaderList& headers, LPCWSTR name, LPWSTR* value) {
    if (!name)
        return E_INVALIDARG;
    const std::wstring* found = first_named(headers, name);
    if (!found) {
        if (value)
            *value = nullptr;
        return HRESULT_FROM_WIN32(ERROR_NOT_FOUND);
    }
    return copy_out(*found, value);
}

} // namespace

Deferral::Deferral(Json about, std::function<void()> completed)
    : about_(std::move(about)), on_completed_(std::move(completed)) {}

// Copies the fields given at creation into the record, replacing fields of the same name.
void Deferral::identify(Json& record) const {
    for (const auto& [key, value] : about_.items())
        record[key] = value;
}

// The first call completes the deferral. A further one is logged and refused with
// ERROR_INVALID_STATE, and does not run the callback again.
HRESULT Deferral::do_Complete() {
    if (completed_) {
        Json record = log::error("deferral_completed_twice");
        identify(record);
        log::write(record);
        return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    }
    // Set before the callback runs, so a Complete made from within it is already refused.
    completed_ = true;
    if (on_completed_)
        std::exchange(on_completed_, nullptr)();
    return S_OK;
}

void Deferral::report_at_exit() {
    if (completed_)
        return;
    Json record = log::error("deferral_never_completed");
    identify(record);
    log::write(record);
}

// The first call makes the deferral; later ones hand out the same object and ignore their about.
// One Complete therefore settles it for every handler that asked.
HRESULT Deferrable::take_deferral(Json about, ICoreWebView2Deferral** out) {
    if (!out)
        return E_POINTER;
    if (!deferral_)
        deferral_ = new Deferral(std::move(about), [this] {
            // If a handler completes the deferral before returning, returned_ is still false and
            // nothing happens here; handlers_returned then finds it completed and goes on itself.
            // The lambda holds this, so the Deferrable must live as long as its deferral may be
            // completed.
            if (returned_)
                go_on();
        });
    return hand_out(deferral_, static_cast<ICoreWebView2Deferral*>(deferral_), out);
}

void Deferrable::handlers_returned(std::function<void()> then) {
    returned_ = true;
    // Stored before the test below, because go_on moves it into the post.
    then_ = std::move(then);
    if (!deferral_ || deferral_->completed())
        go_on();
}

void Deferrable::go_on() {
    // Makes sure then_ runs once. A deferral first taken after the handlers returned finds the
    // event already gone on, and completing it changes nothing.
    if (gone_on_)
        return;
    gone_on_ = true;
    // The runtime carries on from its own loop, never inside Complete.
    post(std::move(then_));
}

// Splits at newlines, drops a trailing carriage return, and trims spaces and tabs around the value
// but not the name. "Content-Type:  text/html \r\n" gives the pair "Content-Type" and "text/html".
HeaderList parse_header_lines(std::wstring_view text) {
    HeaderList headers;
    while (!text.empty()) {
        std::size_t end = text.find(L'\n');
        std::wstring_view line = text.substr(0, end);
        text = end == std::wstring_view::npos ? std::wstring_view() : text.substr(end + 1);
        if (!line.empty() && line.back() == L'\r')
            line.remove_suffix(1);
        // The first colon divides the line, so "X: a:b" keeps "a:b" as its value. A line without a
        // colon or without a name is skipped silently.
        const std::size_t colon = line.find(L':');
        if (colon == std::wstring_view::npos || colon == 0)
            continue;
        std::wstring_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == L' ' || value.front() == L'\t'))
            value.remove_prefix(1);
        while (!value.empty() && (value.back() == L' ' || value.back() == L'\t'))
            value.remove_suffix(1);
        headers.emplace_back(std::wstring(line.substr(0, colon)), std::wstring(value));
    }
    return headers;
}

HttpHeadersCollectionIterator::HttpHeadersCollectionIterator(HeaderList headers)
    : headers_(std::move(headers)) {}

HRESULT HttpHeadersCollectionIterator::do_GetCurrentHeader(LPWSTR* name, LPWSTR* value) {
    if (!name || !value)
        return E_POINTER;
    // Also the answer for an empty list, so a caller should ask HasCurrentHeader before the first
    // read.
    if (next_ >= headers_.size())
        return static_cast<HRESULT>(0x8000000BL); // E_BOUNDS
    const HRESULT named = copy_out(headers_[next_].first, name);
    if (FAILED(named))
        return named;
    return copy_out(headers_[next_].second, value);
}

HRESULT HttpHeadersCollectionIterator::do_get_HasCurrentHeader(BOOL* has_current) {
    if (!has_current)
        return E_POINTER;
    *has_current = next_ < headers_.size();
    return S_OK;
}

// With two headers the first call gives TRUE and the second FALSE. Further calls stay at the end
// and give FALSE again, still with S_OK.
HRESULT HttpHeadersCollectionIterator::do_MoveNext(BOOL* has_next) {
    if (!has_next)
        return E_POINTER;
    if (next_ < headers_.size())
        ++next_;
    *has_next = next_ < headers_.size();
    return S_OK;
}

HRESULT HttpRequestHeaders::do_GetHeader(LPCWSTR name, LPWSTR* value) {
    return get_header(headers_, name, value);
}

HRESULT HttpRequestHeaders::do_GetHeaders(LPCWSTR name,
                                          ICoreWebView2HttpHeadersCollectionIterator** value) {
    if (!name)
        return E_INVALIDARG;
    return iterator_over(all_named(headers_, name), value);
}

HRESULT HttpRequestHeaders::do_Contains(LPCWSTR name, BOOL* value) {
    if (!name)
        return E_INVALIDARG;
    if (!value)
        return E_POINTER;
    *value = first_named(headers_, name) != nullptr;
    return S_OK;
}

HRESULT HttpRequestHeaders::do_SetHeader(LPCWSTR name, LPCWSTR value) {
    if (!name || !value)
        return E_INVALIDARG;
    // Each header of that name goes, whatever its case, and one new entry is added at the end. A
    // header that is set again thus loses its old place in the order.
    std::erase_if(headers_, [&](const auto& header) { return same_name(header.first, name); });
    headers_.emplace_back(name, value);
    return S_OK;
}

HRESULT HttpRequestHeaders::do_RemoveHeader(LPCWSTR name) {
    if (!name)
        return E_INVALIDARG;
    // Removing a header that isn't there succeeds as well.
    std::erase_if(headers_, [&](const auto& header) { return same_name(header.first, name); });
    return S_OK;
}

HRESULT HttpRequestHeaders::do_GetIterator(ICoreWebView2HttpHeadersCollectionIterator** value) {
    return iterator_over(headers_, value);
}

HRESULT HttpResponseHeaders::do_AppendHeader(LPCWSTR name, LPCWSTR value) {
    if (!name || !value)
        return E_INVALIDARG;
    // Unlike SetHeader on a request, this keeps earlier headers of the same name, as a response
    // may repeat one.
    headers_.emplace_back(name, value);
    return S_OK;
}

HRESULT HttpResponseHeaders::do_Contains(LPCWSTR name, BOOL* value) {
    if (!name)
        return E_INVALIDARG;
    if (!value)
        return E_POINTER;
    *value = first_named(headers_, name) != nullptr;
    return S_OK;
}

HRESULT HttpResponseHeaders::do_GetHeader(LPCWSTR name, LPWSTR* value) {
    return get_header(headers_, name, value);
}

HRESULT HttpResponseHeaders::do_GetHeaders(LPCWSTR name,
                                           ICoreWebView2HttpHeadersCollectionIterator** value) {
    if (!name)
        return E_INVALIDARG;
    return iterator_over(all_named(headers_, name), value);
}

HRESULT HttpResponseHeaders::do_GetIterator(ICoreWebView2HttpHeadersCollectionIterator** value) {
    return iterator_over(headers_, value);
}

// A request starts as a GET with an empty header collection of its own.
WebResourceRequest::WebResourceRequest(std::wstring uri)
    : uri_(std::move(uri)), headers_(new HttpRequestHeaders) {}

HRESULT WebResourceRequest::do_get_Uri(LPWSTR* uri) {
    return copy_out(uri_, uri);
}

HRESULT WebResourceRequest::do_put_Uri(LPCWSTR uri) {
    if (!uri)
        return E_INVALIDARG;
    uri_ = uri;
    return S_OK;
}

HRESULT WebResourceRequest::do_get_Method(LPWSTR* method) {
    return copy_out(method_, method);
}

HRESULT WebResourceRequest::do_put_Method(LPCWSTR method) {
    if (!method)
        return E_INVALIDARG;
    method_ = method;
    return S_OK;
}

HRESULT WebResourceRequest::do_get_Content(IStream** content) {
    if (!content)
        return E_POINTER;
    *content = content_.as<IStream>();
    // The caller gets its own reference and must release it. A request without content gives a
    // null stream and S_OK.
    if (*content)
        (*content)->AddRef();
    return S_OK;
}

HRESULT WebResourceRequest::do_put_Content(IStream* content) {
    // Replaces the reference to an earlier stream; null leaves the request without content.
    content_ = ProgramRef(content, *this, "Content", ProgramRef::Listed::no);
    return S_OK;
}

HRESULT WebResourceRequest::do_get_Headers(ICoreWebView2HttpRequestHeaders** headers) {
    return hand_out(headers_, static_cast<ICoreWebView2HttpRequestHeaders*>(headers_), headers);
}

WebResourceResponse::WebResourceResponse(IStream* content, int status, std::wstring reason,
                                         HeaderList headers)
    : content_(content, *this, "Content", ProgramRef::Listed::no), status_(status),
      reason_(std::move(reason)), headers_(new HttpResponseHeaders(std::move(headers))) {}

// Builds the log record from the present state, so changes the program made to the response after
// creating it are included.
Json WebResourceResponse::answer() const {
    Json record = Json::object();
    record["status"] = status_;
    record["reasonPhrase"] = utf8(reason_);
    Json headers = Json::object();
    for (const auto& [name, value] : headers_->headers()) {
        // JSON keys are unique, so repeated headers are joined: Vary with "a" and again with "b"
        // becomes "a, b". The key is compared exactly, so "Vary" and "vary" stay two fields.
        const std::string key = utf8(name);
        if (headers.contains(key))
            headers[key] = headers[key].get<std::string>() + ", " + utf8(value);
        else
            headers[key] = utf8(value);
    }
    record["headers"] = std::move(headers);
    const StreamDigest body = digest_stream(content_.as<IStream>());
    record["bodySha256"] = body.sha256;
    record["bodyLength"] = body.length;
    // A failed read doesn't stop the record; the error is added beside the digest and the length.
    if (FAILED(body.error))
        record["bodyReadError"] = hresult_text(body.error);
    return record;
}

// Together with references_gone this releases the stream when the last of both counts goes. If the
// program drops its last reference while an event holds the response, references_gone leaves the
// stream alone and the final unhold releases it. Each hold therefore needs exactly one unhold.
void WebResourceResponse::unhold() {
    if (--holds_ == 0 && references() == 0)
        content_.reset();
}

void WebResourceResponse::references_gone() {
    // What a destructor would do: the program's stream goes with us.
    if (holds_ == 0)
        content_.reset();
}

HRESULT WebResourceResponse::do_get_Content(IStream** content) {
    if (!content)
        return E_POINTER;
    *content = content_.as<IStream>();
    if (*content)
        (*content)->AddRef();
    return S_OK;
}

HRESULT WebResourceResponse::do_put_Content(IStream* content) {
    content_ = ProgramRef(content, *this, "Content", ProgramRef::Listed::no);
    return S_OK;
}

HRESULT WebResourceResponse::do_get_Headers(ICoreWebView2HttpResponseHeaders** headers) {
    return hand_out(headers_, static_cast<ICoreWebView2HttpResponseHeaders*>(headers_), headers);
}

HRESULT WebResourceResponse::do_get_StatusCode(int* status) {
    if (!status)
        return E_POINTER;
    *status = status_;
    return S_OK;
}

HRESULT WebResourceResponse::do_put_StatusCode(int status) {
    status_ = status;
    return S_OK;
}

HRESULT WebResourceResponse::do_get_ReasonPhrase(LPWSTR* reason) {
    return copy_out(reason_, reason);
}

HRESULT WebResourceResponse::do_put_ReasonPhrase(LPCWSTR reason) {
    // A null phrase is taken as an empty one, whereas the request's setters refuse null.
    reason_ = reason ? reason : L"";
    return S_OK;
}

} // namespace standin
