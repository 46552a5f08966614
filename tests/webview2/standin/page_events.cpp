// What the page does besides navigating, as the script plays it: messages,
// frames, new windows, window.close(), permission requests, downloads, failed
// processes.
#include "controller.hpp"
#include "environment.hpp"
#include "event_args.hpp"
#include "events.hpp"
#include "frames.hpp"
#include "settings.hpp"
#include "text.hpp"
#include "web_view.hpp"

namespace standin {
namespace {

// Used for a message that finds no one to take it: messages switched off, an unknown frame or no
// handler. The frame field is null for a message of the page itself.
void undelivered(const Json& frame, const char* reason) {
    Json record = log::event("web_message_undelivered");
    record["frame"] = frame;
    record["reason"] = reason;
    log::write(record);
}

} // namespace

// Picks one receiver. A null frame_id means the page itself, whose handlers sit on the view;
// another id means a live frame with that id. A message for a frame does not fall back to the
// view's handlers: when the frame is missing or has none, the message is logged as undelivered.
// The setting is checked first, so switching messages off silences frames too.
void WebView::receive_web_message(std::wstring source, std::wstring json, const Json& frame_id) {
    if (!settings().IsWebMessageEnabled())
        return undelivered(frame_id, "IsWebMessageEnabled is FALSE");
    if (!frame_id.is_null()) {
        for (Frame* frame : frames_)
            if (!frame->destroyed() && frame->id() == frame_id) {
                // Both strings are moved away here, which is fine inside the loop because either
                // result leaves the method.
                if (!frame->receive_web_message(std::move(source), std::move(json)))
                    undelivered(frame_id, "no handler");
                return;
            }
        return undelivered(frame_id, "no such frame");
    }
    if (subscribers("WebMessageReceived").empty())
        return undelivered(frame_id, "no handler");
    // The source is copied rather than moved, since the raise below still needs it for its log
    // record.
    auto* args = new WebMessageReceivedEventArgs(source, std::move(json));
    adopt(*args);
    Lent lent(args);
    raise<ICoreWebView2WebMessageReceivedEventHandler>(
        *this, "WebMessageReceived", {{"source", utf8(source)}},
        [this, args](ICoreWebView2WebMessageReceivedEventHandler* handler) {
            handler->Invoke(this, args);
        });
}

// An id must be unique among the frames not yet destroyed. Once frame 1 is destroyed a script may
// create another frame 1, but a second one before that is logged as a script error and raises no
// event.
void WebView::create_frame(Json id, std::wstring name) {
    for (Frame* frame : frames_)
        if (!frame->destroyed() && frame->id() == id) {
            Json record = log::error("script_frame_exists");
            record["frame"] = id;
            return log::write(record);
        }
    auto* frame = new Frame(*this, id, name);
    adopt(*frame);
    // The frame is listed before FrameCreated is raised, so a handler that leads back into the
    // view already finds it by its id.
    frames_.push_back(frame);
    auto* args = new FrameCreatedEventArgs(frame);
    adopt(*args);
    Lent lent(args);
    raise<ICoreWebView2FrameCreatedEventHandler>(
        *this, "FrameCreated", {{"frame", id}, {"name", utf8(name)}},
        [this, args](ICoreWebView2FrameCreatedEventHandler* handler) {
            handler->Invoke(this, args);
        });
}

// Destroyed frames are skipped, so destroying the same id twice logs script_frame_unknown the
// second time.
void WebView::destroy_frame(const Json& id) {
    for (Frame* frame : frames_)
        if (!frame->destroyed() && frame->id() == id)
            return frame->destroy();
    Json record = log::error("script_frame_unknown");
    record["frame"] = id;
    log::write(record);
}

void WebView::destroy_frames() {
    // A new document replaces the old one and every frame in it.
    for (Frame* frame : frames_)
        frame->destroy();
}

// Raises the event first and settles the outcome afterwards, in a callback that waits for a
// deferral if a handler took one. The outcome is read from args at that point, so what the program
// sets between taking and completing the deferral still counts.
void WebView::request_new_window(std::wstring uri, bool user_initiated) {
    auto* args = new NewWindowRequestedEventArgs(uri, user_initiated);
    adopt(*args);
    {
        // The loan covers just the handlers' calls and ends with this block, before
        // handlers_returned is told that they are done.
        Lent lent(args);
        raise<ICoreWebView2NewWindowRequestedEventHandler>(
            *this, "NewWindowRequested", {{"uri", utf8(uri)}, {"isUserInitiated", user_initiated}},
            [this, args](ICoreWebView2NewWindowRequestedEventHandler* handler) {
                handler->Invoke(this, args);
            });
    }
    // The callback is posted to the message loop and runs after this method has returned, so uri
    // and user_initiated are captured by value.
    args->deferrable().handlers_returned([args, uri, user_initiated] {
        Json record = log::event("new_window_outcome");
        record["uri"] = utf8(uri);
        record["handled"] = args->handled();
        record["new_window_set"] = args->new_window() != nullptr;
        log::write(record);
        // A web view supplied by the program wins over the handled flag: it gets the navigation
        // whether or not handled was set. If it is no longer live by now, nothing is navigated and
        // no window is logged as opened.
        if (WebView* opened = args->new_window()) {
            if (opened->live())
                opened->start_navigation(uri, user_initiated, false, false, 0);
        } else if (!args->handled()) {
            // With neither a view nor handled set, the runtime would open a window of its own;
            // here that is just a record.
            Json opened_record = log::event("new_window_opened");
            opened_record["uri"] = utf8(uri);
            log::write(opened_record);
        }
    });
}

void WebView::request_window_close() {
    raise<ICoreWebView2WindowCloseRequestedEventHandler>(
        *this, "WindowCloseRequested", Json::object(),
        [this](ICoreWebView2WindowCloseRequestedEventHandler* handler) {
            // This event has no arguments, so handlers get a null pointer.
            handler->Invoke(this, nullptr);
        });
}

// Nothing hangs on what the handlers answer, so unlike the permission and download events there is
// no deferral to wait for and no outcome record.
void WebView::report_process_failure(COREWEBVIEW2_PROCESS_FAILED_KIND kind,
                                     COREWEBVIEW2_PROCESS_FAILED_REASON reason, int exit_code,
                                     std::wstring description) {
    auto* args = new ProcessFailedEventArgs(kind, reason, exit_code, std::move(description));
    Lent lent(args);
    raise<ICoreWebView2ProcessFailedEventHandler>(
        *this, "ProcessFailed",
        {{"processFailedKind", enum_value(kind)},
         {"reason", enum_value(reason)},
         {"exitCode", exit_code}},
        [this, args](ICoreWebView2ProcessFailedEventHandler* handler) {
            handler->Invoke(this, args);
        });
}

// Works like request_new_window, except that the number of handlers reached is kept, because it
// decides what the outcome record says.
void WebView::request_permission(std::wstring uri, COREWEBVIEW2_PERMISSION_KIND kind,
                                 bool user_initiated) {
    auto* args = new PermissionRequestedEventArgs(uri, kind, user_initiated);
    adopt(*args);
    std::size_t handlers;
    {
        Lent lent(args);
        handlers = raise<ICoreWebView2PermissionRequestedEventHandler>(
            *this, "PermissionRequested",
            {{"uri", utf8(uri)},
             {"permissionKind", enum_value(kind)},
             {"isUserInitiated", user_initiated}},
            [this, args](ICoreWebView2PermissionRequestedEventHandler* handler) {
                handler->Invoke(this, args);
            });
    }
    args->deferrable().handlers_returned([args, handlers, uri, kind] {
        Json record = log::event("permission_outcome");
        record["uri"] = utf8(uri);
        record["permissionKind"] = enum_value(kind);
        // With no handler there is no answer of the program to report, so the record names the
        // runtime and leaves out the state. With at least one handler the state is logged, even if
        // no handler changed it.
        if (handlers == 0)
            record["handled_by"] = "runtime";
        else
            record["state"] = enum_value(args->state());
        log::write(record);
    });
}

// Nothing is downloaded: the method raises the event and logs what the program decided about it.
void WebView::start_download(std::wstring uri, std::wstring result_file_path) {
    auto* args = new DownloadStartingEventArgs(uri, result_file_path);
    adopt(*args);
    {
        Lent lent(args);
        raise<ICoreWebView2DownloadStartingEventHandler>(
            *this, "DownloadStarting",
            {{"uri", utf8(uri)}, {"resultFilePath", utf8(result_file_path)}},
            [this, args](ICoreWebView2DownloadStartingEventHandler* handler) {
                handler->Invoke(this, args);
            });
    }
    // The path is read back from args, not taken from the parameter, because a handler may have
    // replaced it. The DownloadStarting record has the path as proposed, this one the path as
    // settled.
    args->deferrable().handlers_returned([args, uri] {
        Json record = log::event("download_outcome");
        record["uri"] = utf8(uri);
        record["resultFilePath"] = utf8(args->result_file_path());
        record["cancel"] = args->cancelled();
        record["handled"] = args->handled();
        log::write(record);
    });
}

} // namespace standin
