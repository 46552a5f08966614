// A navigation, step by step, each from the message loop:
// NavigationStarting (cancellable), WebResourceRequested if a filter routes
// the address to the program, SourceChanged, ContentLoading, HistoryChanged,
// DOMContentLoaded, NavigationCompleted.
#include "config.hpp"
#include "controller.hpp"
#include "dispatcher.hpp"
#include "environment.hpp"
#include "event_args.hpp"
#include "events.hpp"
#include "frames.hpp"
#include "player.hpp"
#include "text.hpp"
#include "web_view.hpp"

namespace standin {

// Makes the new navigation the current one and queues its first step. At most one navigation is
// current; its id ties the queued steps to it. A history_step of 0 adds a history entry at commit,
// any other value moves the index by that much.
void WebView::start_navigation(std::wstring uri, bool user_initiated, bool redirect,
                               bool by_program, int history_step) {
    if (current_) {
        // A navigation still under way gives way to the new one.
        Navigation superseded = *current_;
        // Cleared at once, while the old navigation's completion is only posted, from a copy.
        // Steps of the old one that are still queued then find another id, or none, and do
        // nothing.
        current_.reset();
        post([this, superseded] {
            Json record = log::event("navigation_superseded");
            record["uri"] = utf8(superseded.uri);
            record["navigationId"] = superseded.id;
            log::write(record);
            finish_navigation(superseded, false, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED,
                              0);
        });
    }
    const std::uint64_t id = next_navigation_id_++;
    current_ = Navigation{id, std::move(uri), user_initiated, redirect, by_program, history_step};
    next_step(id, &WebView::navigation_starting);
}

// Queues a step that runs only if the same navigation is still current and the view is live. The
// steps rely on this when they dereference current_ without a test. If navigation 5 was replaced
// by 6, a queued step of 5 sees id 6 and is skipped.
void WebView::next_step(std::uint64_t id, void (WebView::*step)(std::uint64_t)) {
    post([this, id, step] {
        if (current_ && current_->id == id && live())
            (this->*step)(id);
    });
}

void WebView::navigation_starting(std::uint64_t id) {
    // A copy, because a handler called below may replace or clear current_.
    const Navigation navigation = *current_;
    auto* args = new NavigationStartingEventArgs(navigation.uri, navigation.user_initiated,
                                                 navigation.redirect, id);
    adopt(*args);
    {
        Lent lent(args);
        raise<ICoreWebView2NavigationStartingEventHandler>(
            *this, "NavigationStarting",
            {{"uri", utf8(navigation.uri)},
             {"navigationId", id},
             {"isUserInitiated", navigation.user_initiated},
             {"isRedirected", navigation.redirect}},
            [this, args](ICoreWebView2NavigationStartingEventHandler* handler) {
                handler->Invoke(this, args);
            });
    }
    if (!current_ || current_->id != id)
        return; // a handler navigated elsewhere, or closed the view
    if (args->cancelled()) {
        // Cleared now so that nothing more runs for this id; the completion is posted and thus
        // reaches the program after this step has returned.
        current_.reset();
        Json record = log::event("navigation_cancelled");
        record["uri"] = utf8(navigation.uri);
        record["navigationId"] = id;
        log::write(record);
        post([this, navigation] {
            finish_navigation(navigation, false, COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED,
                              0);
        });
        return;
    }
    next_step(id, &WebView::route_document);
}

void WebView::route_document(std::uint64_t id) {
    const std::wstring uri = current_->uri;
    if (!routed(uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT)) {
        // Nothing is fetched: any address not routed to the program loads.
        Json record = log::event("network_navigation");
        record["uri"] = utf8(uri);
        log::write(record);
        // Counts as a plain success when completed() tests the status.
        answer_status_ = 200;
        next_step(id, &WebView::commit);
        return;
    }
    ask_program(
        uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT, [this, id](std::optional<int> status) {
            // The answer may come after the navigation was replaced or the view closed. This
            // callback does not pass through next_step(), so it makes the same check itself.
            if (!current_ || current_->id != id || !live())
                return;
            // No handler supplied a response: the navigation ends here as a failed connection with
            // HTTP status 0, and commit() never runs, so source and history stay as they were.
            if (!status) {
                const Navigation failed = *current_;
                current_.reset();
                finish_navigation(failed, false, COREWEBVIEW2_WEB_ERROR_STATUS_CANNOT_CONNECT, 0);
                return;
            }
            answer_status_ = *status;
            next_step(id, &WebView::commit);
        });
}

void WebView::commit(std::uint64_t id) {
    const Navigation navigation = *current_;
    // The old document's frames go before the new address is stored and announced.
    destroy_frames();
    source_ = navigation.uri;
    if (navigation.history_step == 0) {
        // A new entry cuts off everything ahead of the current one. With three entries and index
        // 0, the list shrinks to one, the new address becomes the second and the index becomes 1.
        if (!history_.empty())
            history_.resize(history_index_ + 1);
        history_.push_back(source_);
        history_index_ = history_.size() - 1;
    } else {
        // Signed arithmetic, so that a step back works: index 2 with step -1 gives 1. The range is
        // not checked here; the caller must pass a step that stays inside the list.
        history_index_ = static_cast<std::size_t>(static_cast<long long>(history_index_) +
                                                  navigation.history_step);
    }
    auto* args = new SourceChangedEventArgs(true);
    adopt(*args);
    {
        Lent lent(args);
        raise<ICoreWebView2SourceChangedEventHandler>(
            *this, "SourceChanged", {{"uri", utf8(source_)}, {"navigationId", id}},
            [this, args](ICoreWebView2SourceChangedEventHandler* handler) {
                handler->Invoke(this, args);
            });
    }
    // The configured delay falls between SourceChanged and ContentLoading, when source and history
    // are already updated. Since post_after() is used directly, the guard of next_step() is
    // repeated in the callback.
    if (const unsigned delay = config().load_delay_ms)
        post_after(delay, [this, id] {
            if (current_ && current_->id == id && live())
                content_loading(id);
        });
    else
        next_step(id, &WebView::content_loading);
}

void WebView::content_loading(std::uint64_t id) {
    auto* args = new ContentLoadingEventArgs(false, id);
    adopt(*args);
    {
        Lent lent(args);
        raise<ICoreWebView2ContentLoadingEventHandler>(
            *this, "ContentLoading", {{"navigationId", id}},
            [this, args](ICoreWebView2ContentLoadingEventHandler* handler) {
                handler->Invoke(this, args);
            });
    }
    next_step(id, &WebView::history_changed);
}

void WebView::history_changed(std::uint64_t id) {
    raise<ICoreWebView2HistoryChangedEventHandler>(
        *this, "HistoryChanged", {{"navigationId", id}},
        [this](ICoreWebView2HistoryChangedEventHandler* handler) {
            // This event carries no arguments, so handlers get null.
            handler->Invoke(this, nullptr);
        });
    next_step(id, &WebView::dom_content_loaded);
}

void WebView::dom_content_loaded(std::uint64_t id) {
    auto* args = new DOMContentLoadedEventArgs(id);
    adopt(*args);
    {
        Lent lent(args);
        raise<ICoreWebView2DOMContentLoadedEventHandler>(
            *this, "DOMContentLoaded", {{"navigationId", id}},
            [this, args](ICoreWebView2DOMContentLoadedEventHandler* handler) {
                handler->Invoke(this, args);
            });
    }
    next_step(id, &WebView::completed);
}

void WebView::completed(std::uint64_t) {
    const Navigation navigation = *current_;
    // Cleared before the event is raised, so a handler that navigates from NavigationCompleted
    // starts afresh and does not supersede a navigation that is already done.
    current_.reset();
    // As WebView2: a page the server answered with an error status loads,
    // but the navigation does not count as a success.
    const bool success = answer_status_ < 400;
    // An answer of 404 is reported as isSuccess false with httpStatusCode 404; 399 would still be
    // a success.
    finish_navigation(navigation, success, COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN, answer_status_);
}

// The common end of navigations that completed, were cancelled, were superseded or got no answer.
// It works on a copy, as current_ is already cleared or belongs to a newer navigation. Once the
// view is no longer live it raises nothing.
void WebView::finish_navigation(Navigation navigation, bool success,
                                COREWEBVIEW2_WEB_ERROR_STATUS status, int http_status) {
    if (!live())
        return;
    auto* args = new NavigationCompletedEventArgs(success, status, navigation.id, http_status);
    adopt(*args);
    {
        Lent lent(args);
        raise<ICoreWebView2NavigationCompletedEventHandler>(
            *this, "NavigationCompleted",
            {{"uri", utf8(navigation.uri)},
             {"navigationId", navigation.id},
             {"isSuccess", success},
             {"webErrorStatus", enum_value(status)},
             {"httpStatusCode", http_status}},
            [this, args](ICoreWebView2NavigationCompletedEventHandler* handler) {
                handler->Invoke(this, args);
            });
    }
    // Runs after failures and cancellations too, not just after a successful load.
    if (navigation.by_program)
        program_navigation_completed();
}

// One matching filter is enough. The address is first brought into the form that the patterns are
// compared with, and a filter for all contexts matches whatever the context.
bool WebView::routed(const std::wstring& uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) const {
    const std::wstring form = filter_form(uri);
    for (const Filter& filter : filters_)
        if ((filter.context == COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL ||
             filter.context == context) &&
            wildcard_match(filter.pattern, form))
            return true;
    return false;
}

// Raises WebResourceRequested and passes on the outcome: done gets the status of the program's
// response, or nullopt if there was none. If the view has closed by then, done is not called at
// all, so callers must not count on it for cleanup.
void WebView::ask_program(std::wstring uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context,
                          std::function<void(std::optional<int>)> done) {
    auto* args = new WebResourceRequestedEventArgs(uri, context);
    adopt(*args);
    {
        Lent lent(args);
        raise<ICoreWebView2WebResourceRequestedEventHandler>(
            *this, "WebResourceRequested", {{"uri", utf8(uri)}, {"context", enum_value(context)}},
            [this, args](ICoreWebView2WebResourceRequestedEventHandler* handler) {
                handler->Invoke(this, args);
            });
    }
    // The continuation holds its own copies of address, context and callback, and tests live()
    // itself, so it does not depend on running before this method returns.
    args->deferrable().handlers_returned([this, args, uri, context, done] {
        WebResourceResponse* response = args->finish();
        if (!live()) {
            if (response)
                response->unhold();
            return;
        }
        if (response) {
            Json record = log::event("resource_answered");
            record["uri"] = utf8(uri);
            record["context"] = enum_value(context);
            const Json answer = response->answer();
            for (const auto& [key, value] : answer.items())
                record[key] = value;
            log::write(record);
            // Read while the response is still held; each path that has a response ends its hold
            // exactly once.
            const int status = response->status();
            response->unhold();
            done(status);
            return;
        }
        // Two records: that the program left the request unanswered, and then the same
        // network_request record that request_resource() writes for an address no filter matches.
        for (const char* what : {"resource_unanswered", "network_request"}) {
            Json record = log::event(what);
            record["uri"] = utf8(uri);
            record["context"] = enum_value(context);
            log::write(record);
        }
        done(std::nullopt);
    });
}

void WebView::request_resource(std::wstring uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) {
    if (routed(uri, context)) {
        // Nothing waits for a subresource, so its status is ignored; the records written on the
        // way are the result.
        ask_program(std::move(uri), context, [](std::optional<int>) {});
        return;
    }
    Json record = log::event("network_request");
    record["uri"] = utf8(uri);
    record["context"] = enum_value(context);
    log::write(record);
}

void WebView::navigate(std::wstring uri, bool user_initiated, bool redirect) {
    // Not marked as the program's own navigation, so program_navigation_completed() is not called
    // at its end; step 0 makes it a new history entry.
    start_navigation(std::move(uri), user_initiated, redirect, false, 0);
}

} // namespace standin
