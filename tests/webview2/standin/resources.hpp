#pragma once

#include "standin_interfaces.hpp"

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace standin {

// A deferral taken by the program; what it defers goes on once completed.
class Deferral final : public DeferralInterfaces {
  public:
    Deferral(Json about, std::function<void()> completed);
    bool completed() const { return completed_; }
    void identify(Json& record) const override;
    void report_at_exit() override;
    // A deferral is completed whatever became of the view meanwhile.
    HRESULT refusal(std::string_view) const override { return S_OK; }

  protected:
    HRESULT do_Complete() override;

  private:
    Json about_;
    std::function<void()> on_completed_;
    bool completed_ = false;
};

// The deferrable part of an event's arguments: `then` runs once the handlers
// have returned and the deferral, if one was taken, has been completed.
class Deferrable {
  public:
    HRESULT take_deferral(Json about, ICoreWebView2Deferral** deferral);
    void handlers_returned(std::function<void()> then);

  private:
    void go_on();

    Deferral* deferral_ = nullptr;
    bool returned_ = false;
    bool gone_on_ = false;
    std::function<void()> then_;
};

using HeaderList = std::vector<std::pair<std::wstring, std::wstring>>;

// "Name: value" lines, as CreateWebResourceResponse takes them.
HeaderList parse_header_lines(std::wstring_view text);

class HttpHeadersCollectionIterator final : public HttpHeadersCollectionIteratorInterfaces {
  public:
    explicit HttpHeadersCollectionIterator(HeaderList headers);

  protected:
    HRESULT do_GetCurrentHeader(LPWSTR* name, LPWSTR* value) override;
    HRESULT do_get_HasCurrentHeader(BOOL* has_current) override;
    HRESULT do_MoveNext(BOOL* has_next) override;

  private:
    HeaderList headers_;
    std::size_t next_ = 0;
};

class HttpRequestHeaders final : public HttpRequestHeadersInterfaces {
  public:
    HttpRequestHeaders() = default;

  protected:
    HRESULT do_GetHeader(LPCWSTR name, LPWSTR* value) override;
    HRESULT do_GetHeaders(LPCWSTR name,
                          ICoreWebView2HttpHeadersCollectionIterator** value) override;
    HRESULT do_Contains(LPCWSTR name, BOOL* value) override;
    HRESULT do_SetHeader(LPCWSTR name, LPCWSTR value) override;
    HRESULT do_RemoveHeader(LPCWSTR name) override;
    HRESULT do_GetIterator(ICoreWebView2HttpHeadersCollectionIterator** value) override;

  private:
    HeaderList headers_;
};

class HttpResponseHeaders final : public HttpResponseHeadersInterfaces {
  public:
    explicit HttpResponseHeaders(HeaderList headers) : headers_(std::move(headers)) {}
    const HeaderList& headers() const { return headers_; }

  protected:
    HRESULT do_AppendHeader(LPCWSTR name, LPCWSTR value) override;
    HRESULT do_Contains(LPCWSTR name, BOOL* value) override;
    HRESULT do_GetHeader(LPCWSTR name, LPWSTR* value) override;
    HRESULT do_GetHeaders(LPCWSTR name,
                          ICoreWebView2HttpHeadersCollectionIterator** value) override;
    HRESULT do_GetIterator(ICoreWebView2HttpHeadersCollectionIterator** value) override;

  private:
    HeaderList headers_;
};

class WebResourceRequest final : public WebResourceRequestInterfaces {
  public:
    explicit WebResourceRequest(std::wstring uri);

  protected:
    HRESULT do_get_Uri(LPWSTR* uri) override;
    HRESULT do_put_Uri(LPCWSTR uri) override;
    HRESULT do_get_Method(LPWSTR* method) override;
    HRESULT do_put_Method(LPCWSTR method) override;
    HRESULT do_get_Content(IStream** content) override;
    HRESULT do_put_Content(IStream* content) override;
    HRESULT do_get_Headers(ICoreWebView2HttpRequestHeaders** headers) override;

  private:
    std::wstring uri_;
    std::wstring method_ = L"GET";
    ProgramRef content_;
    HttpRequestHeaders* headers_;
};

// What the program answers with; made by CreateWebResourceResponse.
class WebResourceResponse final : public WebResourceResponseInterfaces {
  public:
    WebResourceResponse(IStream* content, int status, std::wstring reason, HeaderList headers);

    // The answer as the resource_answered record gives it (the body read
    // from its start).
    Json answer() const;
    int status() const { return status_; }
    // An event's arguments hold the answer until the runtime has read it.
    void hold() { ++holds_; }
    void unhold();

  protected:
    HRESULT do_get_Content(IStream** content) override;
    HRESULT do_put_Content(IStream* content) override;
    HRESULT do_get_Headers(ICoreWebView2HttpResponseHeaders** headers) override;
    HRESULT do_get_StatusCode(int* status) override;
    HRESULT do_put_StatusCode(int status) override;
    HRESULT do_get_ReasonPhrase(LPWSTR* reason) override;
    HRESULT do_put_ReasonPhrase(LPCWSTR reason) override;
    void references_gone() override;

  private:
    ProgramRef content_;
    int status_;
    std::wstring reason_;
    HttpResponseHeaders* headers_;
    int holds_ = 0;
};

} // namespace standin
