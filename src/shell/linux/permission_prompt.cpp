/*
 * Answers WebKit's permission signals for one view, at once where the policy decides and through a
 * modal dialog where it leaves the choice to the user. A request for the user gets a ticket, goes
 * into the queue and is held with a reference; advance() shows the open ask, and answer_tickets()
 * answers and releases what was held. One Prompts record, owned by the view, ties queue, requests,
 * dialog and timer together, and is used from main loop callbacks without a lock. Once an ask is
 * closed, its dialog must be dropped before advance() can show the next.
 */
#include "shell/linux/permission_prompt.hpp"

#include "shell/linux/committed_page.hpp"
#include "shell/linux/web_origin.hpp"
#include "shell/permission_policy.hpp"
#include "shell/prompt_queue.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorvan::shell::gtk_backend {
namespace {

// An empty result means a request of no known type, or a media request for neither device. Only a
// media request can give two kinds, camera before microphone.
std::vector<PermissionKind> kinds_of(WebKitPermissionRequest* request) {
    if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request))
        return {PermissionKind::notifications};
    if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request))
        return {PermissionKind::location};
    if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request))
        return {PermissionKind::clipboard};
    if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
        auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
        // Tested before camera and microphone, so a screen capture is judged as screen alone.
        if (webkit_user_media_permission_is_for_display_device(media))
            return {PermissionKind::screen};
        std::vector<PermissionKind> kinds;
        if (webkit_user_media_permission_is_for_video_device(media))
            kinds.push_back(PermissionKind::camera);
        if (webkit_user_media_permission_is_for_audio_device(media))
            kinds.push_back(PermissionKind::microphone);
        return kinds;
    }
    return {};
}

// Needs at least one kind, since front() of an empty vector is undefined. Camera with microphone
// is the one pair with its own phrase; otherwise the first kind alone is named.
std::string what_is_asked(const std::vector<PermissionKind>& kinds) {
    auto has = [&](PermissionKind k) {
        return std::find(kinds.begin(), kinds.end(), k) != kinds.end();
    };
    if (has(PermissionKind::camera) && has(PermissionKind::microphone))
        return "usare la fotocamera e il microfono";
    switch (kinds.front()) {
    case PermissionKind::notifications:
        return "mostrare notifiche";
    case PermissionKind::camera:
        return "usare la fotocamera";
    case PermissionKind::microphone:
        return "usare il microfono";
    case PermissionKind::screen:
        return "condividere lo schermo";
    case PermissionKind::location:
        return "conoscere la tua posizione";
    case PermissionKind::clipboard:
        return "leggere gli appunti";
    }
    return "";
}

// For an https origin the separator is found at 5, so the host starts at 8. A port stays in the
// result, and a text without a separator comes back whole.
std::string host_of(const std::string& origin) {
    std::size_t start = origin.find("://");
    return start == std::string::npos ? origin : origin.substr(start + 3);
}

// The prompts of one view: the line of asks, the requests behind them, the
// dialog on the screen. Lives as long as the view.
struct Prompts {
    WebKitWebView* view;
    PermissionStore* store;
    PromptQueue queue;
    std::map<PromptQueue::Ticket, WebKitPermissionRequest*> held; // a reference each
    // Counts up and is not reused, so a ticket names one request for the life of the view.
    PromptQueue::Ticket next_ticket = 1;
    // While this is set the queue has an open ask, which on_load_changed relies on when it reads
    // open() without a check.
    GtkWidget* dialog = nullptr; // the open ask's, once shown
    guint arming = 0;            // the timer that makes its buttons live
};

// Long enough that a click or key meant for the page when the prompt comes up
// lands on buttons that do nothing yet; short enough not to be noticed.
constexpr guint arming_delay_ms = 500;

// The view owns its Prompts under this name; free_prompts runs when the view is finalized or the
// name is set again.
constexpr const char* prompts_key = "quorvan-permission-prompts";

// Closing one ask can give several tickets, so one click may settle several requests. A ticket
// with no held request is skipped. Each answer also gives back the reference taken in
// on_permission_request and removes the entry, so no request is answered twice from here.
void answer_tickets(Prompts* prompts, const std::vector<PromptQueue::Ticket>& tickets, bool allow) {
    for (PromptQueue::Ticket ticket : tickets) {
        auto found = prompts->held.find(ticket);
        if (found == prompts->held.end())
            continue;
        allow ? webkit_permission_request_allow(found->second)
              : webkit_permission_request_deny(found->second);
        g_object_unref(found->second);
        prompts->held.erase(found);
    }
}

// Takes the dialog off the screen without it answering anything.
void drop_dialog(Prompts* prompts) {
    if (prompts->arming) {
        g_source_remove(prompts->arming);
        prompts->arming = 0;
    }
    if (GtkWidget* dialog = std::exchange(prompts->dialog, nullptr)) {
        // Must come before the destroy call: otherwise on_prompt_destroyed would run and refuse
        // everything still waiting in the queue.
        g_signal_handlers_disconnect_by_data(dialog, prompts);
        gtk_widget_destroy(dialog);
    }
}

void show_prompt(Prompts* prompts, const PermissionAsk& ask);

// Brings up the next ask in line, unless a prompt is up. An ask judged again
// now may need no prompt any more (the same was answered meanwhile), or may
// come from a page that is no longer there: it is answered without one.
void advance(Prompts* prompts) {
    while (!prompts->dialog && prompts->queue.open()) {
        // This refers to what the queue has open, so everything needed from it is worked out
        // before close() is called below.
        const PermissionAsk& ask = *prompts->queue.open();
        CommittedPage page = committed_page(prompts->view);
        PermissionJudgement judged =
            judge_request(*prompts->store, page.uri, page.between_pages, ask.kinds);
        bool same_page = judged.origin == ask.origin;
        if (same_page && judged.verdict == PermissionVerdict::ask) {
            show_prompt(prompts, ask);
            return;
        }
        answer_tickets(prompts, prompts->queue.close(),
                       same_page && judged.verdict == PermissionVerdict::allow);
    }
}

// Any response other than the accept button counts as a refusal, including the delete event that
// Esc and the close box send. If the answer cannot be stored, it still holds for the requests at
// hand.
void on_prompt_answer(GtkDialog*, gint response, gpointer data) {
    auto* prompts = static_cast<Prompts*>(data);
    const PermissionAsk* ask = prompts->queue.open();
    if (!ask)
        return;
    bool allow = response == GTK_RESPONSE_ACCEPT;
    if (auto kept = remember_answer(*prompts->store, ask->origin, ask->kinds, allow); !kept)
        g_warning("permission not remembered: %s", kept.error().c_str());
    // The ask was read for the last time above, so it can be closed now. Dropping the dialog comes
    // before advance(), which does nothing while one is set.
    answer_tickets(prompts, prompts->queue.close(), allow);
    drop_dialog(prompts);
    advance(prompts);
}

// The window is going away, and the dialog with it: nothing is answered for
// good, every request waiting is refused.
void on_prompt_destroyed(GtkWidget*, gpointer data) {
    auto* prompts = static_cast<Prompts*>(data);
    // GTK is already destroying the dialog, so the pointer is only forgotten. The timer has to go
    // too, since arm_prompt would use that pointer.
    prompts->dialog = nullptr;
    if (prompts->arming) {
        g_source_remove(prompts->arming);
        prompts->arming = 0;
    }
    answer_tickets(prompts, prompts->queue.clear(), false);
}

gboolean arm_prompt(gpointer data) {
    auto* prompts = static_cast<Prompts*>(data);
    // The source ends with this call, so its id is cleared for drop_dialog not to remove a timer
    // that is gone. The dialog is still there, because both ways of losing it also cancel the
    // timer.
    prompts->arming = 0;
    GtkDialog* dialog = GTK_DIALOG(prompts->dialog);
    gtk_dialog_set_response_sensitive(dialog, GTK_RESPONSE_REJECT, TRUE);
    gtk_dialog_set_response_sensitive(dialog, GTK_RESPONSE_ACCEPT, TRUE);
    // The keyboard lands on "Blocca", so typing that goes on cannot allow.
    gtk_widget_grab_focus(gtk_dialog_get_widget_for_response(dialog, GTK_RESPONSE_REJECT));
    return G_SOURCE_REMOVE;
}

// The delay runs from when the prompt is on the screen.
void on_prompt_mapped(GtkWidget*, gpointer data) {
    auto* prompts = static_cast<Prompts*>(data);
    // A second map during the delay must not start another timer: its id would replace the first,
    // which could then no longer be cancelled.
    if (!prompts->arming)
        prompts->arming = g_timeout_add(arming_delay_ms, arm_prompt, prompts);
}

void show_prompt(Prompts* prompts, const PermissionAsk& ask) {
    // For a view that is in no window this returns the topmost widget, possibly the view itself,
    // hence the type check; the dialog then has no parent.
    GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(prompts->view));
    GtkWindow* parent = GTK_IS_WINDOW(toplevel) ? GTK_WINDOW(toplevel) : nullptr;
    GtkWidget* dialog = gtk_dialog_new_with_buttons(
        "Autorizzazione richiesta", parent,
        static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), "_Blocca",
        GTK_RESPONSE_REJECT, "_Consenti", GTK_RESPONSE_ACCEPT, nullptr);
    gtk_window_set_resizable(GTK_WINDOW(dialog), FALSE);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_REJECT);
    gtk_dialog_set_response_sensitive(GTK_DIALOG(dialog), GTK_RESPONSE_REJECT, FALSE);
    gtk_dialog_set_response_sensitive(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT, FALSE);

    // The label is parsed as markup, so the site's text is escaped before it goes in. The phrase
    // after it is one of the fixed texts above and needs no escaping.
    char* site = g_markup_escape_text(host_of(ask.origin).c_str(), -1);
    std::string markup = std::string("<b>") + site + "</b> vuole " + what_is_asked(ask.kinds) + ".";
    g_free(site);
    GtkWidget* label = gtk_label_new(nullptr);
    gtk_label_set_markup(GTK_LABEL(label), markup.c_str());
    gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(label), 48);
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    GtkWidget* icon = gtk_image_new_from_icon_name("dialog-question", GTK_ICON_SIZE_DIALOG);
    GtkWidget* row = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 16);
    gtk_container_set_border_width(GTK_CONTAINER(row), 16);
    gtk_box_pack_start(GTK_BOX(row), icon, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(row), label, TRUE, TRUE, 0);
    gtk_box_pack_start(GTK_BOX(gtk_dialog_get_content_area(GTK_DIALOG(dialog))), row, TRUE, TRUE,
                       0);

    // Esc and the close box answer "Blocca" at once: refusing needs no delay.
    prompts->dialog = dialog;
    // Connected before the dialog is shown, or the first map would be missed and the buttons would
    // stay dead. All three carry the same data pointer, by which drop_dialog finds and disconnects
    // them.
    g_signal_connect(dialog, "response", G_CALLBACK(on_prompt_answer), prompts);
    g_signal_connect(dialog, "destroy", G_CALLBACK(on_prompt_destroyed), prompts);
    g_signal_connect(dialog, "map", G_CALLBACK(on_prompt_mapped), prompts);
    gtk_widget_show_all(dialog);
}

// A page of another site in the top frame ends what the one before asked:
// the user would be asked on its behalf over a page that is not it.
void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
    auto* prompts = static_cast<Prompts*>(data);
    // Until the commit the old page is still in place, so its prompt stays up through the earlier
    // load events.
    if (event != WEBKIT_LOAD_COMMITTED || !prompts->dialog)
        return;
    CommittedPage page = committed_page(prompts->view);
    // A move within the same origin keeps the prompt. A page without a web origin gives an empty
    // optional, which equals no string, so the ask is refused. Asks further back in the queue are
    // left to advance(), which judges them against the new page.
    if (web_origin_of(page.uri) == prompts->queue.open()->origin)
        return;
    answer_tickets(prompts, prompts->queue.close(), false);
    drop_dialog(prompts);
    advance(prompts);
}

// The dialog and timer go first, since both hold this pointer. The view is being finalized, so
// nothing here reads it, and advance() is not called because it would.
void free_prompts(gpointer data) {
    auto* prompts = static_cast<Prompts*>(data);
    drop_dialog(prompts);
    answer_tickets(prompts, prompts->queue.clear(), false);
    delete prompts;
}

// Returns TRUE on every path, also when the request is only queued: FALSE would let WebKit's
// default handler answer it.
gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request,
                               gpointer data) {
    auto* prompts = static_cast<Prompts*>(data);
    CommittedPage page = committed_page(view);

    // Granted without asking the policy or the store, whatever page is committed.
    if (WEBKIT_IS_POINTER_LOCK_PERMISSION_REQUEST(request)) {
        webkit_permission_request_allow(request);
        return TRUE;
    }
    if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) {
        may_list_devices(*prompts->store, page.uri, page.between_pages)
            ? webkit_permission_request_allow(request)
            : webkit_permission_request_deny(request);
        return TRUE;
    }
    std::vector<PermissionKind> kinds = kinds_of(request);
    PermissionJudgement judged =
        judge_request(*prompts->store, page.uri, page.between_pages, kinds);
    if (judged.verdict != PermissionVerdict::ask) {
        judged.verdict == PermissionVerdict::allow ? webkit_permission_request_allow(request)
                                                   : webkit_permission_request_deny(request);
        return TRUE;
    }
    PromptQueue::Ticket ticket = prompts->next_ticket++;
    // A refused ask is not held, so it is denied here; its ticket number simply goes unused.
    if (prompts->queue.add(ticket, {judged.origin, std::move(kinds)}) ==
        PromptQueue::Placed::refused) {
        webkit_permission_request_deny(request);
        return TRUE;
    }
    // The reference keeps the request alive after the signal returns, until answer_tickets. It
    // must be in the map before advance(), which may settle the ticket straight away and would
    // skip one it cannot find.
    prompts->held.emplace(ticket, WEBKIT_PERMISSION_REQUEST(g_object_ref(request)));
    advance(prompts);
    return TRUE;
}

// Push shares the notification answer. A null name matches nothing, and screen sharing has no name
// here, so such queries are left to WebKit.
std::optional<PermissionKind> kind_of_query(const char* name) {
    std::string_view n = name ? name : "";
    if (n == "notifications" || n == "push")
        return PermissionKind::notifications;
    if (n == "camera")
        return PermissionKind::camera;
    if (n == "microphone")
        return PermissionKind::microphone;
    if (n == "geolocation")
        return PermissionKind::location;
    if (n == "clipboard-read")
        return PermissionKind::clipboard;
    return std::nullopt;
}

gboolean on_permission_query(WebKitWebView*, WebKitPermissionStateQuery* query, gpointer data) {
    auto* store = static_cast<PermissionStore*>(data);
    auto kind = kind_of_query(webkit_permission_state_query_get_name(query));
    WebKitSecurityOrigin* security = webkit_permission_state_query_get_security_origin(query);
    char* text = security ? webkit_security_origin_to_string(security) : nullptr;
    std::optional<std::string> origin = web_origin_of(text ? text : "");
    g_free(text);
    if (!kind || !origin)
        return FALSE; // WebKit's own answer
    // Three outcomes: no stored answer reports "prompt", a stored true "granted" and a stored
    // false "denied". The query only reads the store and never brings up a dialog.
    auto answer = store->allowed(*origin, *kind);
    webkit_permission_state_query_finish(query, !answer   ? WEBKIT_PERMISSION_STATE_PROMPT
                                                : *answer ? WEBKIT_PERMISSION_STATE_GRANTED
                                                          : WEBKIT_PERMISSION_STATE_DENIED);
    return TRUE;
}

// The caller owns the list and each origin in it. Prepending avoids a walk to the end and reverses
// the order; no origins give a null pointer, which is GLib's empty list.
GList* security_origins(const std::vector<std::string>& origins) {
    GList* list = nullptr;
    for (const auto& origin : origins)
        list = g_list_prepend(list, webkit_security_origin_new_for_uri(origin.c_str()));
    return list;
}

} // namespace

// Call this once per view: a second call would replace the stored record and free the first while
// its handlers are still connected. The store is kept as a plain pointer and has to outlive the
// view.
void answer_permission_requests(WebKitWebView* view, PermissionStore* store) {
    auto* prompts = new Prompts{view, store, {}, {}};
    g_object_set_data_full(G_OBJECT(view), prompts_key, prompts, free_prompts);
    g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), prompts);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), prompts);
    g_signal_connect(view, "query-permission-state", G_CALLBACK(on_permission_query), store);
}

// The store is read when WebKit emits the signal, not during this call, so it has to live as long
// as the context can emit it. The const_cast only fits the pointer through the untyped argument;
// the handler takes it back as const.
void load_notification_permissions(WebKitWebContext* context, const PermissionStore* store) {
    g_signal_connect(
        context, "initialize-notification-permissions",
        G_CALLBACK(+[](WebKitWebContext* ctx, gpointer data) {
            auto* s = static_cast<const PermissionStore*>(data);
            GList* allowed = security_origins(s->origins(PermissionKind::notifications, true));
            GList* blocked = security_origins(s->origins(PermissionKind::notifications, false));
            webkit_web_context_initialize_notification_permissions(ctx, allowed, blocked);
            g_list_free_full(allowed,
                             reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
            g_list_free_full(blocked,
                             reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
        }),
        const_cast<PermissionStore*>(store));
}

} // namespace quorvan::shell::gtk_backend
