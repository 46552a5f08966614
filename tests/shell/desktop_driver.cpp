/*
 * Sends real X input to the window under test and looks at the result. The window lives in this
 * same process, so external commands run asynchronously while the main loop keeps turning;
 * otherwise it could not react to the events they send. Input helpers build an xdotool command,
 * run it, then let the loop turn a little longer so the page can handle what arrived. SetUp must
 * have succeeded first, since they need windows that exist on the display.
 */
#include "desktop_driver.hpp"

#include <filesystem>
#include <gdk/gdkx.h>
#include <gio/gio.h>

namespace quorvan::shell::testing {
namespace {

// Makes the text a single shell word: it's becomes 'it'\''s'. GLib allocates the result, so it is
// copied and freed here.
std::string shell_quoted(const std::string& text) {
    char* q = g_shell_quote(text.c_str());
    std::string out = q;
    g_free(q);
    return out;
}

} // namespace

void DesktopFixture::configure(AppConfig& config) {
    config.web_app_url = web_app_.url("/");
}

void DesktopFixture::SetUp() {
    ShellFixture::SetUp();
    // Until the widgets are realised they have no GDK window, and both the X window id and the
    // click position are read from one.
    ASSERT_TRUE(pump_until([&] {
        return gtk_widget_get_mapped(GTK_WIDGET(app_->window())) &&
               gtk_widget_get_window(GTK_WIDGET(app_->web_view()));
    }));
}

std::string DesktopFixture::outside(const std::string& command) {
    GError* error = nullptr;
    // The command goes through a shell, so callers must quote any free text they put in it.
    GSubprocess* process = g_subprocess_new(G_SUBPROCESS_FLAGS_STDOUT_PIPE, &error, "/bin/sh", "-c",
                                            command.c_str(), nullptr);
    if (!process) {
        // A non-fatal failure, because the fatal assertions return without a value and cannot be
        // used in a function that returns a string.
        ADD_FAILURE() << command << ": " << error->message;
        g_clear_error(&error);
        return "";
    }
    struct Result {
        bool done = false;
        std::string out;
    } result;
    g_subprocess_communicate_utf8_async(
        process, nullptr, nullptr,
        [](GObject* source, GAsyncResult* res, gpointer data) {
            auto* r = static_cast<Result*>(data);
            char* out = nullptr;
            g_subprocess_communicate_utf8_finish(G_SUBPROCESS(source), res, &out, nullptr, nullptr);
            // The output stays null when reading fails, and a std::string cannot be built from
            // null.
            r->out = out ? out : "";
            g_free(out);
            r->done = true;
        },
        &result);
    // The callback above is delivered by the main loop, so this wait is also what lets done become
    // true.
    EXPECT_TRUE(pump_until([&] { return result.done; }, std::chrono::seconds(30)))
        << "still running: " << command;
    g_object_unref(process);
    return result.out;
}

unsigned long DesktopFixture::xid_of(GtkWidget* widget) {
    // Works only on GDK's X11 backend, as the macro reads an X window id.
    return GDK_WINDOW_XID(gtk_widget_get_window(gtk_widget_get_toplevel(widget)));
}

void DesktopFixture::keys(const std::string& names) {
    unsigned long xid = xid_of(GTK_WIDGET(app_->window()));
    // The names are deliberately left unquoted: "ctrl+f F5" has to reach xdotool as two keys, not
    // one.
    outside("xdotool windowfocus --sync " + std::to_string(xid) + " key --delay 40 " + names);
    // The condition is never true, so this is a pause of 150 ms during which the loop still runs.
    pump_until([] { return false; }, std::chrono::milliseconds(150));
}

void DesktopFixture::type(const std::string& text) {
    outside("xdotool type --delay 20 " + shell_quoted(text));
    pump_until([] { return false; }, std::chrono::milliseconds(150));
}

void DesktopFixture::click(const std::string& selector, const std::string& modifiers, int button) {
    // Rounded, since the scan below reads whole numbers. An element at left 10, top 20, 100 wide
    // and 10 high gives "[60,25]".
    std::string where = page("const r = document.querySelector(" + shell_quoted(selector) +
                             ").getBoundingClientRect();"
                             "return [Math.round(r.left + r.width / 2),"
                             "        Math.round(r.top + r.height / 2)];");
    int x = 0, y = 0;
    ASSERT_EQ(std::sscanf(where.c_str(), "[%d,%d]", &x, &y), 2) << selector << ": " << where;
    GtkWidget* view = GTK_WIDGET(app_->web_view());
    gint origin_x = 0, origin_y = 0;
    gdk_window_get_origin(gtk_widget_get_window(view), &origin_x, &origin_y);
    GtkAllocation box;
    gtk_widget_get_allocation(view, &box);
    // A widget without a window of its own reports its parent's, so its offset inside that window
    // must be added. With the window at 100,50, the view at 0,40 in it and the element at 60,25,
    // the pointer goes to 160,115.
    if (!gtk_widget_get_has_window(view)) {
        origin_x += box.x;
        origin_y += box.y;
    }
    // "mousemove --sync" waits for the pointer to move, which it never does
    // when it is there already (a second click on the same spot): step beside
    // it first.
    std::string command = "xdotool mousemove " + std::to_string(origin_x + x + 1) + " " +
                          std::to_string(origin_y + y) + " sleep 0.05 mousemove --sync " +
                          std::to_string(origin_x + x) + " " + std::to_string(origin_y + y);
    if (!modifiers.empty())
        command += " keydown " + modifiers;
    command += " click " + std::to_string(button);
    // A modifier left down would stay pressed for all later input on the display.
    if (!modifiers.empty())
        command += " keyup " + modifiers;
    outside(command);
    pump_until([] { return false; }, std::chrono::milliseconds(150));
}

std::string DesktopFixture::screenshot(const std::string& name) {
    auto dir = std::filesystem::path(QUORVAN_BINARY_DIR) / "tests" / "shell" / "screenshots";
    std::filesystem::create_directories(dir);
    std::string path = (dir / (name + ".png")).string();
    // Let the last change reach the screen first.
    pump_until([] { return false; }, std::chrono::milliseconds(300));
    outside("import -window root " + shell_quoted(path));
    return path;
}

bool DesktopFixture::window_titled(const std::string& title) {
    bool found = false;
    // The list belongs to the caller but the windows in it do not, so only the list is freed. The
    // loop runs to its end rather than returning early, so that the list is freed on every path.
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* w = toplevels; w; w = w->next) {
        const char* t = gtk_window_get_title(GTK_WINDOW(w->data));
        if (t && title == t && gtk_widget_get_visible(GTK_WIDGET(w->data)))
            found = true;
    }
    g_list_free(toplevels);
    return found;
}

} // namespace quorvan::shell::testing
