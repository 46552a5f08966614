/*
 * Reads a script of one JSON object per line and plays it, line by line, against the newest live
 * web view. load_script fills the shared list of lines; the first call of
 * program_navigation_completed then starts a chain in which schedule posts one line with its
 * delay, play turns it into a call on the view, and the next line is scheduled. The script has to
 * be loaded before that first call, as later calls do nothing. Lines that can't be read or lack a
 * needed field are logged and skipped, and the rest still play.
 */
#include "player.hpp"

#include "call.hpp"
#include "config.hpp"
#include "dispatcher.hpp"
#include "environment.hpp"
#include "log.hpp"
#include "text.hpp"
#include "web_view.hpp"

#include <optional>
#include <string>
#include <vector>

namespace standin {
namespace {

// The lines are kept in file order, and schedule refers to them by index. The started flag is set
// once and not cleared.
struct Script {
    std::vector<Json> lines;
    bool started = false;
};

// The instance is allocated and not freed, so no destructor takes the lines away from a callback
// that runs late in the process's exit.
Script& script() {
    static Script* instance = new Script;
    return *instance;
}

std::optional<std::string> read_file(const std::wstring& path) {
    // Sharing for write lets the script be read while another process still has it open for
    // writing.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return std::nullopt;
    std::string content;
    char buffer[16384];
    DWORD read = 0;
    while (ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0)
        content.append(buffer, read);
    CloseHandle(file);
    return content;
}

// For a line that parsed but can't be played; the whole line goes into the record so its author
// can find it.
void invalid(const Json& line, const char* problem) {
    Json record = log::error("script_line_invalid");
    record["line"] = line;
    record["problem"] = problem;
    log::write(record);
}

// Gives nothing both for a missing key and for a value that isn't a string, so a number under
// "uri" counts as no uri.
std::optional<std::wstring> text(const Json& line, const char* key) {
    const auto found = line.find(key);
    if (found == line.end() || !found->is_string())
        return std::nullopt;
    return wide(found->get<std::string>());
}

// A value that isn't a JSON boolean gives the fallback: the string "false" with a fallback of true
// yields true.
bool flag(const Json& line, const char* key, bool fallback) {
    const auto found = line.find(key);
    return found != line.end() && found->is_boolean() ? found->get<bool>() : fallback;
}

// The value must be text that enum_from_text knows for E; a number is turned down even if it is a
// valid enum value.
template <typename E> std::optional<E> enumerator(const Json& line, const char* key) {
    E value{};
    const auto found = line.find(key);
    if (found == line.end() || !found->is_string() ||
        !enum_from_text(found->get<std::string>(), value))
        return std::nullopt;
    return value;
}

// A missing reason means UNEXPECTED, while one that is present but unknown makes the line invalid,
// so a misspelling doesn't pass unnoticed.
void fail_processes(WebView& view, const Json& line, COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
    const auto reason = line.contains("reason")
                            ? enumerator<COREWEBVIEW2_PROCESS_FAILED_REASON>(line, "reason")
                            : COREWEBVIEW2_PROCESS_FAILED_REASON_UNEXPECTED;
    if (!reason)
        return invalid(line, "reason is no COREWEBVIEW2_PROCESS_FAILED_REASON");
    const int exit_code = line.value("exit_code", 1);
    const std::wstring description = text(line, "description").value_or(L"");
    if (kind != COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED)
        return view.report_process_failure(kind, *reason, exit_code, description);
    // The browser takes every web view of its environment with it.
    Environment& environment = view.environment();
    // The list is made before browser_failed is called, so the reports go to the views that were
    // live when the browser failed. It also keeps the loop below off the environment's own list
    // while handlers run.
    std::vector<WebView*> views;
    for (WebView* each : environment.web_views())
        if (each->live())
            views.push_back(each);
    environment.browser_failed();
    for (WebView* each : views)
        each->report_process_failure(kind, *reason, exit_code, description);
}

// The line is logged before it is checked, so a line that turns out invalid has a played record
// ahead of its error.
void play(const Json& line) {
    Json played = log::event("played");
    played["line"] = line;
    log::write(played);
    const std::string event = line.value("event", "");
    // This comes before the search for a view, so the end line also works once the program has
    // closed them all. It doesn't stop the chain: schedule goes on to a line after it.
    if (event == "end")
        return;
    WebView* view = newest_live_web_view();
    if (!view) {
        Json record = log::event("not_played");
        record["reason"] = "no live web view";
        return log::write(record);
    }
    // Checked once for these five events; the branches below dereference text(line, "uri") without
    // testing it again.
    if (event == "navigate" || event == "new_window" || event == "permission" ||
        event == "resource" || event == "download") {
        if (!text(line, "uri"))
            return invalid(line, "uri is missing");
    }
    if (event == "navigate") {
        view->navigate(*text(line, "uri"), flag(line, "user_initiated", false),
                       flag(line, "redirect", false));
    } else if (event == "resource") {
        const auto context = enumerator<COREWEBVIEW2_WEB_RESOURCE_CONTEXT>(line, "context");
        if (!context)
            return invalid(line, "context is no COREWEBVIEW2_WEB_RESOURCE_CONTEXT");
        view->request_resource(*text(line, "uri"), *context);
    } else if (event == "web_message") {
        // For example, the object {"a":1} and the string "{\"a\":1}" both send {"a":1}. To send a
        // JSON string, the script has to put its quotes inside the value, as in "\"hi\"".
        const auto json = line.find("json");
        if (json == line.end())
            return invalid(line, "json is missing");
        // The message as JSON text; a JSON value is taken as itself too.
        const std::wstring message =
            json->is_string() ? wide(json->get<std::string>()) : wide(json->dump());
        // Without a source the view's current one is used. Without a frame the id is null, which
        // addresses the page itself.
        view->receive_web_message(text(line, "source").value_or(view->source()), message,
                                  line.value("frame", Json()));
    } else if (event == "frame_created") {
        // Null is refused because receive_web_message takes a null id to mean the page, so such a
        // frame could get no messages.
        if (!line.contains("frame") || line["frame"].is_null())
            return invalid(line, "frame is missing");
        view->create_frame(line["frame"], text(line, "name").value_or(L""));
    } else if (event == "frame_destroyed") {
        if (!line.contains("frame") || line["frame"].is_null())
            return invalid(line, "frame is missing");
        view->destroy_frame(line["frame"]);
    } else if (event == "new_window") {
        view->request_new_window(*text(line, "uri"), flag(line, "user_initiated", true));
    } else if (event == "window_close") {
        view->request_window_close();
    } else if (event == "process_failed") {
        const auto kind = enumerator<COREWEBVIEW2_PROCESS_FAILED_KIND>(line, "kind");
        if (!kind)
            return invalid(line, "kind is no COREWEBVIEW2_PROCESS_FAILED_KIND");
        fail_processes(*view, line, *kind);
    } else if (event == "permission") {
        const auto kind = enumerator<COREWEBVIEW2_PERMISSION_KIND>(line, "kind");
        if (!kind)
            return invalid(line, "kind is no COREWEBVIEW2_PERMISSION_KIND");
        view->request_permission(*text(line, "uri"), *kind, flag(line, "user_initiated", true));
    } else if (event == "download") {
        const auto path = text(line, "result_file_path");
        if (!path)
            return invalid(line, "result_file_path is missing");
        view->start_download(*text(line, "uri"), *path);
    } else {
        invalid(line, "unknown event");
    }
}

// Waits for the line's own delay, plays it, then schedules the next, so delays add up: with 100
// and then 50, the second line plays at least 150 ms after the start. Past the last line the chain
// ends.
void schedule(std::size_t index) {
    const std::vector<Json>& lines = script().lines;
    if (index >= lines.size())
        return;
    const Json& delay = lines[index].value("delay_ms", Json(0));
    // A delay that isn't a number, or is zero or less, becomes 0. The line is still posted rather
    // than played inside the current call.
    const unsigned milliseconds =
        delay.is_number() && delay.get<double>() > 0 ? delay.get<unsigned>() : 0;
    post_after(milliseconds, [index] {
        play(script().lines[index]);
        schedule(index + 1);
    });
}

} // namespace

// With no path configured nothing is loaded, and the chain later ends at once.
void load_script() {
    const std::wstring& path = config().script_path;
    if (path.empty())
        return;
    const std::optional<std::string> content = read_file(path);
    if (!content) {
        Json record = log::error("script_unreadable");
        record["path"] = utf8(path);
        record["lastError"] = GetLastError();
        return log::write(record);
    }
    std::size_t start = 0;
    int number = 0;
    while (start < content->size()) {
        std::size_t end = content->find('\n', start);
        if (end == std::string::npos)
            end = content->size();
        std::string text = content->substr(start, end - start);
        // Steps over the newline. For a last line without one this gives size + 1, which ends the
        // loop.
        start = end + 1;
        // Counted before blank lines are skipped, so the number in an error record matches the one
        // an editor shows.
        ++number;
        if (!text.empty() && text.back() == '\r')
            text.pop_back();
        if (text.find_first_not_of(" \t") == std::string::npos)
            continue;
        // With exceptions turned off, bad JSON comes back as a discarded value, which the next
        // test catches. That test also makes sure of a string "event", which play relies on.
        Json line = Json::parse(text, nullptr, false);
        if (line.is_discarded() || !line.is_object() || !line.contains("event") ||
            !line["event"].is_string()) {
            Json record = log::error("script_line_unreadable");
            record["lineNumber"] = number;
            record["text"] = text;
            log::write(record);
            continue;
        }
        script().lines.push_back(std::move(line));
    }
}

void program_navigation_completed() {
    // The exchange sets the flag and tells whether it was set before, so later navigations don't
    // start the script a second time.
    if (std::exchange(script().started, true))
        return;
    schedule(0);
}

} // namespace standin
