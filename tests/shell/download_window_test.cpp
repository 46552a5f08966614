// Downloads a page starts in the real window, and what the page cannot make
// of them: a dialog answered after the page closed itself, a flood of
// dialogs, a downloaded program started from "Apri", a name that shows as
// another.
#include "desktop_driver.hpp"

#include <algorithm>
#include <filesystem>
#include <gio/gio.h>
#include <memory>
#include <sys/stat.h>

namespace quorvan::shell::testing {
namespace {

constexpr const char* refused_title = "Download rifiutato: troppi download in attesa";

void collect_labels(GtkWidget* widget, std::vector<std::string>& out) {
    if (GTK_IS_LABEL(widget))
        out.emplace_back(gtk_label_get_text(GTK_LABEL(widget)));
    if (GTK_IS_BUTTON(widget) && gtk_button_get_label(GTK_BUTTON(widget)))
        out.emplace_back(std::string("[") + gtk_button_get_label(GTK_BUTTON(widget)) + "]");
    if (GTK_IS_CONTAINER(widget)) {
        GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
        for (GList* c = children; c; c = c->next)
            collect_labels(GTK_WIDGET(c->data), out);
        g_list_free(children);
    }
}

// The texts of the window's labels, and its buttons' as "[Apri]".
std::vector<std::string> texts_of(GtkWidget* widget) {
    std::vector<std::string> out;
    if (widget)
        collect_labels(widget, out);
    return out;
}

bool shows(GtkWidget* widget, const std::string& text) {
    auto texts = texts_of(widget);
    return std::find(texts.begin(), texts.end(), text) != texts.end();
}

std::string joined(const std::vector<std::string>& texts) {
    std::string out;
    for (const auto& t : texts)
        out += (out.empty() ? "" : " | ") + t;
    return out;
}

std::vector<GtkWindow*> save_dialogs() {
    std::vector<GtkWindow*> found;
    GList* toplevels = gtk_window_list_toplevels();
    for (GList* w = toplevels; w; w = w->next) {
        const char* t = gtk_window_get_title(GTK_WINDOW(w->data));
        if (t && std::string_view(t) == "Salva file" && gtk_widget_get_visible(GTK_WIDGET(w->data)))
            found.push_back(GTK_WINDOW(w->data));
    }
    g_list_free(toplevels);
    return found;
}

std::vector<std::filesystem::path> files_in(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> out;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        out.push_back(entry.path().filename());
    return out;
}

// What became of one download the page started, as WebKit tells it.
struct Seen {
    WebKitDownload* download;
    bool cancelled = false;
    bool finished = false;
    bool make_executable = false;
};

class WebAppDownloads : public DesktopFixture {
  protected:
    void SetUp() override {
        DesktopFixture::SetUp();
        web_app_.add("/", "<!DOCTYPE html><title>app</title><body>");
        // As the splash does: the web app replaces it, so it is the view's
        // only page and window.close() works for it.
        const std::string app = web_app_.url("/");
        page("location.replace('" + app + "'); return 0;");
        ASSERT_TRUE(pump_until([&] {
            const char* uri = webkit_web_view_get_uri(app_->web_view());
            return uri && app == uri && !webkit_web_view_is_loading(app_->web_view());
        }));
        target_ = data_home().parent_path() /
                  ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(target_);
        std::filesystem::create_directories(target_);

        context_ = WEBKIT_WEB_CONTEXT(g_object_ref(webkit_web_view_get_context(app_->web_view())));
        g_signal_connect(context_, "download-started",
                         G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* d, gpointer self) {
                             static_cast<WebAppDownloads*>(self)->watch(d);
                         }),
                         this);
    }

    void TearDown() override {
        g_signal_handlers_disconnect_by_data(context_, this);
        DesktopFixture::TearDown();
        for (auto& seen : seen_) {
            g_signal_handlers_disconnect_by_data(seen->download, seen.get());
            g_object_unref(seen->download);
        }
        g_object_unref(context_);
    }

    void watch(WebKitDownload* download) {
        auto& seen =
            seen_.emplace_back(std::make_unique<Seen>(WEBKIT_DOWNLOAD(g_object_ref(download))));
        seen->make_executable = make_executable_;
        g_signal_connect(
            download, "failed", G_CALLBACK(+[](WebKitDownload*, GError* error, Seen* s) {
                s->cancelled = g_error_matches(error, WEBKIT_DOWNLOAD_ERROR,
                                               WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER);
            }),
            seen.get());
        // Runs before the shell's own handler, which comes with the row.
        g_signal_connect(download, "finished", G_CALLBACK(+[](WebKitDownload* d, Seen* s) {
                             s->finished = true;
                             if (!s->make_executable)
                                 return;
                             char* path = g_filename_from_uri(webkit_download_get_destination(d),
                                                              nullptr, nullptr);
                             if (path)
                                 chmod(path, 0755);
                             g_free(path);
                         }),
                         seen.get());
    }

    int started() const { return static_cast<int>(seen_.size()); }
    int cancelled() const {
        return static_cast<int>(
            std::count_if(seen_.begin(), seen_.end(), [](const auto& s) { return s->cancelled; }));
    }

    // A file the web app serves as an attachment under `name` (UTF-8).
    void serve(const std::string& path, const std::string& name,
               const std::string& type = "text/csv", const std::string& body = "a,b\n1,2\n") {
        char* escaped = g_uri_escape_string(name.c_str(), nullptr, FALSE);
        web_app_.add_file(
            path, type, body,
            {{"Content-Disposition", std::string("attachment; filename*=UTF-8''") + escaped}});
        g_free(escaped);
    }

    // Addresses of `count` attachments named by `pattern` ("%02d" the
    // number). WebKit opens at most six connections to a server, and a
    // download waiting for its dialog holds one: the files are spread over
    // servers of their own.
    std::vector<std::string> serve_many(int count, const char* pattern) {
        std::vector<std::string> urls;
        for (int i = 0; i < count; ++i) {
            if (i % 5 == 0)
                servers_.push_back(std::make_unique<HttpsPages>());
            char name[64];
            std::snprintf(name, sizeof name, pattern, i);
            const std::string path = "/file/" + std::to_string(i);
            servers_.back()->add_file(
                path, "text/csv", "a,b\n1,2\n",
                {{"Content-Disposition", std::string("attachment; filename=\"") + name + "\""}});
            urls.push_back(servers_.back()->url(path));
        }
        return urls;
    }

    // The page itself downloads each path at once, each in a hidden frame
    // (link clicks in a row would cut each other short).
    void page_downloads(const std::vector<std::string>& paths) {
        std::string list;
        for (const auto& p : paths)
            list += (list.empty() ? "'" : ",'") + p + "'";
        page("for (const p of [" + list + "]) {" +
             "  const f = document.createElement('iframe'); f.src = p; f.hidden = true;"
             "  document.body.append(f); }"
             "return 0;");
    }

    GtkFileChooser* dialog() {
        auto open = save_dialogs();
        return open.empty() ? nullptr : GTK_FILE_CHOOSER(open.front());
    }

    std::string proposed_name() {
        GtkFileChooser* chooser = dialog();
        if (!chooser)
            return "";
        char* name = gtk_file_chooser_get_current_name(chooser);
        std::string out = name ? name : "";
        g_free(name);
        return out;
    }

    // Answers the dialog with "Salva", keeping the proposed name, in `folder`.
    void save_in(const std::filesystem::path& folder) {
        GtkFileChooser* chooser = dialog();
        ASSERT_NE(chooser, nullptr);
        gtk_file_chooser_set_current_folder(chooser, folder.c_str());
        pump_until([] { return false; }, std::chrono::milliseconds(200));
        const std::string xid = std::to_string(xid_of(GTK_WIDGET(chooser)));
        outside("xdotool windowfocus --sync " + xid + " key Return");
    }

    void dismiss() {
        GtkFileChooser* chooser = dialog();
        ASSERT_NE(chooser, nullptr);
        const std::string xid = std::to_string(xid_of(GTK_WIDGET(chooser)));
        outside("xdotool windowfocus --sync " + xid + " key Escape");
    }

    GtkWidget* window() { return GTK_WIDGET(app_->window()); }

    // Waits until the row of a saved download is complete; its texts.
    std::vector<std::string> completed_row(const std::string& name) {
        const std::string title = "Download completato: " + name;
        EXPECT_TRUE(pump_until([&] { return shows(window(), title); }))
            << "no row " << title << " in: " << joined(texts_of(window()));
        return texts_of(window());
    }

    std::vector<std::unique_ptr<HttpsPages>> servers_;
    WebKitWebContext* context_ = nullptr;
    std::vector<std::unique_ptr<Seen>> seen_;
    std::filesystem::path target_;
    bool make_executable_ = false;
};

// The page closes itself while its download waits for the user: the dialog
// outlives the downloads area, and the answer must find out.
TEST_F(WebAppDownloads, SaveAfterThePageClosedItselfSavesNothing) {
    serve("/export", "report 2026.csv");
    page_downloads({"/export"});
    ASSERT_TRUE(pump_until([&] { return dialog() != nullptr; }));
    page("setTimeout(() => window.close(), 0); return 0;");
    ASSERT_TRUE(pump_until([&] { return app_->web_view() == nullptr; }));
    ASSERT_EQ(save_dialogs().size(), 1u) << "the user's answer is still awaited";

    save_in(target_);
    EXPECT_TRUE(pump_until([&] { return cancelled() == 1; }));
    EXPECT_TRUE(save_dialogs().empty());
    pump_until([] { return false; }, std::chrono::milliseconds(500));
    EXPECT_TRUE(files_in(target_).empty());
    EXPECT_EQ(joined(texts_of(window())), "");
}

// Twenty downloads at once: one dialog, eight waiting behind it, the rest
// refused on a row that says so. The names start with a dot, which the rows
// and dialogs leave out, so the screenshot shows a cleaned name too.
TEST_F(WebAppDownloads, AFloodAsksOneAtATimeAndRefusesBeyondTheQueue) {
    const auto urls = serve_many(23, ".lista-%02d.csv");
    page_downloads({urls.begin(), urls.begin() + 20});
    ASSERT_TRUE(pump_until([&] { return started() == 20 && cancelled() == 11; }))
        << started() << " started, " << cancelled() << " cancelled";
    pump_until([] { return false; }, std::chrono::milliseconds(500));
    EXPECT_EQ(save_dialogs().size(), 1u);
    EXPECT_EQ(cancelled(), 11);
    EXPECT_TRUE(shows(window(), refused_title)) << joined(texts_of(window()));
    EXPECT_TRUE(shows(window(), "11 download non salvati")) << joined(texts_of(window()));

    const std::string first = proposed_name();
    EXPECT_TRUE(first.starts_with("lista-") && first.ends_with(".csv") && first.size() == 12)
        << first;
    save_in(target_);
    completed_row(first);
    EXPECT_EQ(files_in(target_), std::vector<std::filesystem::path>{first});
    // Answering one brings the next.
    ASSERT_TRUE(pump_until([&] { return dialog() && proposed_name() != first; }));
    EXPECT_EQ(save_dialogs().size(), 1u);

    dismiss();
    EXPECT_TRUE(pump_until([&] { return cancelled() == 12; }));
    ASSERT_TRUE(pump_until([&] { return dialog() != nullptr; }));
    EXPECT_EQ(save_dialogs().size(), 1u);
    // One open and six waiting: two more fit in the queue, the third does not.
    page_downloads({urls.begin() + 20, urls.end()});
    EXPECT_TRUE(pump_until([&] { return started() == 23 && cancelled() == 13; }))
        << started() << " started, " << cancelled() << " cancelled";
    EXPECT_TRUE(shows(window(), "12 download non salvati")) << joined(texts_of(window()));
    EXPECT_EQ(save_dialogs().size(), 1u);

    // Cancelling each in turn empties the queue: all but the saved one end.
    for (int left = 9; left > 0 && dialog(); --left) {
        const int before = cancelled();
        dismiss();
        EXPECT_TRUE(pump_until([&] { return cancelled() == before + 1; }));
        pump_until([&] { return dialog() != nullptr; }, std::chrono::seconds(2));
    }
    EXPECT_TRUE(save_dialogs().empty());
    EXPECT_EQ(cancelled(), 22);
    screenshot("download_rows");
}

// WebKit itself turns the override of "x\u202Efdp.jar" (which reads
// "xraj.pdf") into "_"; a leading dot, which would hide the file, it leaves.
TEST_F(WebAppDownloads, NamesAreProposedAndShownCleaned) {
    const struct {
        const char* suggested;
        const char* shown;
    } cases[] = {
        {"x\u202Efdp.jar", "x_fdp.jar"},
        {"..profilo", "profilo"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.suggested);
        const std::string path = "/" + std::string(c.shown);
        serve(path, c.suggested, "application/octet-stream", "dati");
        page_downloads({path});
        ASSERT_TRUE(pump_until([&] { return dialog() != nullptr; }));
        EXPECT_EQ(proposed_name(), c.shown);
        save_in(target_);
        completed_row(c.shown);
        EXPECT_TRUE(std::filesystem::exists(target_ / c.shown));
    }
}

// "Apri" hands the file to its default handler, which for a program or a
// launcher means running it; "Apri cartella" is always there.
struct OpenCase {
    const char* label;
    const char* name;
    const char* type;
    std::string body;
    bool make_executable;
    bool offers_open;
};

void PrintTo(const OpenCase& c, std::ostream* out) {
    *out << c.label;
}

class OpenOffered : public WebAppDownloads, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(OpenOffered, OnlyForFilesThatCannotRun) {
    const OpenCase& c = GetParam();
    make_executable_ = c.make_executable;
    serve("/file", c.name, c.type, c.body);
    page_downloads({"/file"});
    ASSERT_TRUE(pump_until([&] { return dialog() != nullptr; }));
    save_in(target_);
    auto texts = completed_row(c.name);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "[Apri]"), c.offers_open ? 1 : 0)
        << joined(texts);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "[Apri cartella]"), 1) << joined(texts);
}

INSTANTIATE_TEST_SUITE_P(
    Types, OpenOffered,
    ::testing::Values(
        OpenCase{"shell_script", "installa.sh", "application/x-sh", "#!/bin/sh\necho ciao\n", false,
                 false},
        OpenCase{"java_archive", "gioco.jar", "application/java-archive",
                 std::string("PK\x03\x04\x14\0\0\0", 8), false, false},
        OpenCase{"launcher", "avvio.desktop", "application/x-desktop",
                 "[Desktop Entry]\nType=Application\nName=Avvio\nExec=sh -c true\n", false, false},
        OpenCase{"windows_program", "setup.exe", "application/octet-stream",
                 std::string("MZ\x90\0\x03\0\0\0", 8), false, false},
        // A text that says it is text but is a script.
        OpenCase{"script_named_text", "leggimi.txt", "text/plain", "#!/bin/sh\necho ciao\n", false,
                 false},
        OpenCase{"executable_text", "note.txt", "text/plain", "ciao\n", true, false},
        OpenCase{"text", "note.txt", "text/plain", "ciao\n", false, true},
        OpenCase{"spreadsheet", "report.csv", "text/csv", "a,b\n1,2\n", false, true},
        OpenCase{"pdf", "documento.pdf", "application/pdf", "%PDF-1.4\n%%EOF\n", false, true}),
    [](const ::testing::TestParamInfo<OpenCase>& info) { return std::string(info.param.label); });

} // namespace
} // namespace quorvan::shell::testing
