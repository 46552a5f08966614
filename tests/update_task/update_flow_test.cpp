// The startup update task end to end, in this process, against a scripted
// HTTPS service on loopback, with a window that records the scripts it is
// given. Runs inside a mount namespace that trusts the test CA.
#include "update_flow_fixture.hpp"

namespace quorvan::updater {
namespace {

using namespace flow_test;

TEST_F(UpdateFlow, NothingOfferedHandsOverAndSaysNothing) {
    serve({{"/api/updates/desktop/windows/x86_64/1.1.3", {{"status", 204}}}});
    EXPECT_EQ(run_task(make_app()), "");
    EXPECT_EQ(scripts(), std::vector<std::string>{std::string(hand_over_script)});
}

TEST_F(UpdateFlow, FailedCheckWritesOneLineThenHandsOver) {
    serve({{"/api/updates/desktop/windows/x86_64/1.1.3", {{"status", 500}}}});
    EXPECT_EQ(run_task(make_app()),
              "[updater] Could not fetch a valid release JSON from the remote\n");
    EXPECT_EQ(scripts(), std::vector<std::string>{std::string(hand_over_script)});
}

// The launch ends the process, so it runs in a child; the parent then reads
// the scripts and the installer's record.
struct LaunchCase {
    const char* name;
    bool has_window;
    nlohmann::json route;
};

void PrintTo(const LaunchCase& c, std::ostream* os) {
    *os << c.name;
}

class UpdateLaunch : public UpdateFlow, public testing::WithParamInterface<LaunchCase> {};

TEST_P(UpdateLaunch, AnnouncesDownloadsInstallsAndLaunches) {
    bool has_window = GetParam().has_window;
    serve_update(package_route(GetParam().route), signature_);
    auto app = make_app(has_window);
    const auto ran = run_until_the_installer_ran(app);
    ASSERT_TRUE(ran) << "the installer did not run";
    const auto& [installer, arguments] = *ran;
    EXPECT_EQ(given_arguments(arguments), "/P /R /UPDATE /ARGS");
    // The check and the download both name the running version.
    std::ifstream asked(dir_ / "requests.jsonl");
    int named = 0;
    std::string all;
    for (std::string line; std::getline(asked, line);) {
        all += line + "\n";
        const nlohmann::json request = nlohmann::json::parse(line);
        for (const auto& h : request["headers"])
            if (h[0] == "User-Agent") {
                EXPECT_EQ(h[1], "quorvan-updater/1.1.3") << line;
                ++named;
            }
    }
    EXPECT_GE(named, 2) << all;
    const fs::path program = installer;
    EXPECT_EQ(program.filename(), "setup.exe") << installer;
    EXPECT_TRUE(std::regex_match(program.parent_path().filename().string(),
                                 std::regex("Quorvan-1\\.2\\.0-updater-[A-Za-z0-9]{6}")))
        << installer;
    std::error_code ignored;
    EXPECT_TRUE(fs::equivalent(program.parent_path().parent_path(), case_dir_ / "tmp", ignored))
        << installer;

    auto s = scripts();
    if (!has_window) {
        EXPECT_TRUE(s.empty()) << "scripts ran without a window";
        return;
    }
    ASSERT_GE(s.size(), 3u);
    EXPECT_EQ(s.front(), announcement_script("1.2.0"));
    auto progress = progress_after_announcement(s);
    ASSERT_FALSE(progress.percents.empty());
    // The first 4 KiB chunk is about 1 % of the package: it reports, as 0 or 1.
    EXPECT_LE(progress.percents.front(), 1);
    EXPECT_EQ(progress.percents.back(), 100);
    expect_each_percentage_once(progress.percents);
    EXPECT_EQ(std::vector<std::string>(s.begin() + progress.end, s.end()),
              std::vector<std::string>{std::string(installing_script)});
}

// A chunked body is read to its end whatever Content-Length says, shorter or
// longer than the body, before or after the coding: HTTP/1.1 ignores the
// length then, and so must the download, or it waits for bytes that never
// come.
INSTANTIATE_TEST_SUITE_P(
    Window, UpdateLaunch,
    testing::Values(LaunchCase{"Shown", true, nlohmann::json::object()},
                    LaunchCase{"Missing", false, nlohmann::json::object()},
                    LaunchCase{"ChunkedBodyLongerThanItsLength",
                               false,
                               {{"chunked", true},
                                {"headers", nlohmann::json::array({{"Content-Length", "10000"}})}}},
                    LaunchCase{"ChunkedBeforeAnOverstatedLength",
                               false,
                               {{"chunked", true}, {"content_length", "99999999"}}},
                    LaunchCase{
                        "ChunkedAfterAnOverstatedLength",
                        false,
                        {{"chunked", true},
                         {"headers", nlohmann::json::array({{"Content-Length", "99999999"}})}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Downloads that end without a launch: what the page sees and the one line.
struct FailedDownload {
    const char* name;
    nlohmann::json route;
    bool good_signature;
    bool progress_expected;
    bool reaches_100;
    bool installing_expected;
    const char* error; // regex of the "[updater]" line
};

void PrintTo(const FailedDownload& c, std::ostream* os) {
    *os << c.name;
}

class FailedUpdate : public UpdateFlow, public testing::WithParamInterface<FailedDownload> {};

TEST_P(FailedUpdate, ShowsWhatHappenedThenHandsOver) {
    const auto& c = GetParam();
    nlohmann::json route = package_route(c.route);
    serve_update(route, c.good_signature ? signature_ : sign(package_ + "x"));
    auto error = run_task(make_app());
    EXPECT_TRUE(std::regex_match(error, std::regex(std::string("\\[updater\\] ") + c.error + "\n")))
        << error;
    EXPECT_FALSE(fs::exists(record())) << "the installer was started";
    EXPECT_TRUE(fs::is_empty(case_dir_ / "tmp")) << "a package that failed was written out";

    auto s = scripts();
    ASSERT_GE(s.size(), 2u);
    EXPECT_EQ(s.front(), announcement_script("1.2.0"));
    EXPECT_EQ(s.back(), hand_over_script);
    auto progress = progress_after_announcement(s);
    EXPECT_EQ(!progress.percents.empty(), c.progress_expected);
    if (!progress.percents.empty()) {
        EXPECT_EQ(progress.percents.back() == 100, c.reaches_100);
        expect_each_percentage_once(progress.percents);
    }
    std::vector<std::string> rest(s.begin() + progress.end, s.end() - 1);
    EXPECT_EQ(rest, c.installing_expected ? std::vector<std::string>{std::string(installing_script)}
                                          : std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Download, FailedUpdate,
    testing::Values(FailedDownload{"BadSignatureAfterFullBody",
                                   {},
                                   false,
                                   true,
                                   true,
                                   true,
                                   "The signature verification failed"},
                    FailedDownload{"NoContentLengthShowsNoProgress",
                                   {{"content_length", "none"}},
                                   false,
                                   false,
                                   false,
                                   true,
                                   "The signature verification failed"},
                    FailedDownload{"ChunkedShowsNoProgress",
                                   {{"chunked", true}},
                                   false,
                                   false,
                                   false,
                                   true,
                                   "The signature verification failed"},
                    FailedDownload{"TruncatedBodyNeverInstalls",
                                   {{"truncate_at", 200 * 1024}},
                                   true,
                                   true,
                                   false,
                                   false,
                                   ".+"},
                    FailedDownload{"NotFound",
                                   {{"status", 404}, {"body", "gone"}},
                                   true,
                                   false,
                                   false,
                                   false,
                                   "`Download request failed with status: 404 Not Found`"},
                    FailedDownload{
                        "UnknownStatus",
                        {{"status", 599}, {"body", "?"}},
                        true,
                        false,
                        false,
                        false,
                        "`Download request failed with status: 599 <unknown status code>`"}),
    [](const auto& info) { return std::string(info.param.name); });

// A few MiB in chunks far below 1 % of the body each: the page is told of
// each whole percentage once, not of every chunk.
TEST_F(UpdateFlow, SmallChunksOfALargeBodyShowEachPercentageOnce) {
    std::string body(4 << 20, '\0');
    randombytes_buf(body.data(), body.size());
    write_file(case_dir_ / "large.bin", body);
    // The signature is the small package's, so the flow returns after the body.
    serve_update({{"body_file", test::host_path(case_dir_ / "large.bin")}, {"chunk_size", 4096}},
                 signature_);
    EXPECT_EQ(run_task(make_app()), "[updater] The signature verification failed\n");

    auto s = scripts();
    auto progress = progress_after_announcement(s);
    ASSERT_FALSE(progress.percents.empty());
    EXPECT_EQ(progress.percents.front(), 0);
    EXPECT_EQ(progress.percents.back(), 100);
    expect_each_percentage_once(progress.percents);
    EXPECT_EQ(
        std::vector<std::string>(s.begin() + progress.end, s.end()),
        (std::vector<std::string>{std::string(installing_script), std::string(hand_over_script)}));
}

TEST_F(UpdateFlow, SizeCapHoldsWithAndWithoutContentLength) {
    DownloadBounds small;
    small.max_package_bytes = 64 * 1024;
    for (nlohmann::json extra : {nlohmann::json::object(), nlohmann::json{{"chunked", true}}}) {
        serve_update(package_route(extra), signature_);
        fs::remove(case_dir_ / "scripts.txt");
        auto result = check_and_install(make_app(), small);
        ASSERT_FALSE(result.has_value()) << extra;
        EXPECT_EQ(result.error().text,
                  "the update package is larger than the limit of 65536 bytes");
        EXPECT_FALSE(fs::exists(record())) << "the installer was started";
        // Refused at the head, or before the first chunk was shown.
        EXPECT_EQ(scripts(), std::vector<std::string>{announcement_script("1.2.0")});
    }
}

TEST_F(UpdateFlow, StalledDownloadGivesUp) {
    DownloadBounds impatient;
    impatient.stall_timeout = std::chrono::seconds(1);
    serve_update(package_route({{"stall_after", 0}}), signature_);
    auto started = std::chrono::steady_clock::now();
    auto result = check_and_install(make_app(), impatient);
    auto waited = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, UpdateError::Kind::http);
    EXPECT_LT(waited, std::chrono::seconds(20));
    auto s = scripts();
    EXPECT_EQ(std::find(s.begin(), s.end(), std::string(installing_script)), s.end())
        << "a stalled download was reported complete";
}

// A window whose page may leave the splash, and that lets a case act on the
// scripts it receives.
class SessionApp : public RecordingApp {
  public:
    using RecordingApp::RecordingApp;

    bool has_left_start_page(std::string_view label) const override {
        return label == "main" && left;
    }
    void eval_script(std::string_view label, std::string script) override {
        RecordingApp::eval_script(label, script);
        if (on_script)
            on_script(script);
    }

    std::atomic<bool> left = false;
    std::function<void(const std::string&)> on_script;
};

class LiveSession : public UpdateFlow {
  protected:
    std::shared_ptr<SessionApp> make_session_app() {
        AppConfig config = config_for_the_service();
        config.updater.public_key = public_key_;
        return std::make_shared<SessionApp>(std::move(config), case_dir_ / "scripts.txt", true);
    }

    // How often the package has been asked for so far, by any case.
    static int package_requests() {
        std::ifstream in(dir_ / "requests.jsonl");
        int n = 0;
        for (std::string line; std::getline(in, line);)
            n += nlohmann::json::parse(line).value("target", "") == "/package";
        return n;
    }

    // A package that takes a few seconds: 4 KiB every 50 ms.
    static nlohmann::json slow_package_route() {
        return package_route({{"chunk_size", 4096}, {"chunk_delay_ms", 50}});
    }

    bool temporary_folder_is_empty() const { return fs::is_empty(case_dir_ / "tmp"); }
};

const std::string after_hand_over_line =
    "[updater] update 1.2.0 was found after the window had left the splash page; it is not "
    "installed now and will be offered again at the next launch\n";

TEST_F(LiveSession, UpdateFoundAfterTheHandOverIsLeftForTheNextLaunch) {
    serve_update(package_route(), signature_);
    auto app = make_session_app();
    app->left = true;
    const int asked_before = package_requests();
    EXPECT_EQ(run_task(app), after_hand_over_line);
    EXPECT_EQ(package_requests(), asked_before) << "the package was downloaded";
    // No announcement: the web app would not know it, but nothing runs that
    // the splash page alone should see.
    EXPECT_EQ(scripts(), std::vector<std::string>{std::string(hand_over_script)});
    EXPECT_FALSE(fs::exists(record())) << "the installer was started";
    EXPECT_TRUE(temporary_folder_is_empty());
}

TEST_F(LiveSession, PageLeavingDuringTheDownloadEndsItWithoutInstalling) {
    serve_update(slow_package_route(), signature_);
    auto app = make_session_app();
    app->on_script = [&app](const std::string& script) {
        if (script.find("Scarico") != std::string::npos)
            app->left = true; // the page leaves after the first progress
    };
    EXPECT_EQ(run_task(app), after_hand_over_line);
    auto s = scripts();
    auto progress = progress_after_announcement(s);
    ASSERT_FALSE(progress.percents.empty());
    EXPECT_LT(progress.percents.back(), 100) << "the download ran to its end behind the web app";
    EXPECT_EQ(std::find(s.begin(), s.end(), std::string(installing_script)), s.end());
    EXPECT_FALSE(fs::exists(record())) << "the installer was started";
    EXPECT_TRUE(temporary_folder_is_empty());
}

// The owner's stop, as the program gives it when the window closes: during
// the check (an answer that is slow to come) and during the download.
TEST_F(LiveSession, StopEndsTheCheckAndTheDownloadPromptly) {
    struct Case {
        const char* name;
        bool slow_check;
    };
    for (const Case c : {Case{"check", true}, Case{"download", false}}) {
        SCOPED_TRACE(c.name);
        nlohmann::json manifest_route = {
            {"body",
             nlohmann::json{{"version", "1.2.0"},
                            {"platforms",
                             {{"windows-x86_64",
                               {{"url", origin() + "/package"}, {"signature", signature_}}}}}}
                 .dump()}};
        if (c.slow_check)
            manifest_route["delay_ms"] = 30000;
        serve({{"/api/updates/desktop/windows/x86_64/1.1.3", manifest_route},
               {"/package", slow_package_route()}});
        fs::remove(case_dir_ / "scripts.txt");

        std::stop_source stop;
        auto app = make_session_app();
        std::chrono::steady_clock::time_point stopped_at;
        auto request_stop = [&] {
            stopped_at = std::chrono::steady_clock::now();
            stop.request_stop();
        };
        if (!c.slow_check)
            app->on_script = [&](const std::string& script) {
                if (script.find("Scarico") != std::string::npos && !stop.stop_requested())
                    request_stop();
            };
        // In a child, timer and all: a stop that went unheeded would install.
        const auto took_file = case_dir_ / "took.txt";
        auto result = result_in_child([&] {
            std::jthread timer;
            if (c.slow_check)
                timer = std::jthread([&] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(500));
                    request_stop();
                });
            auto result = check_and_install_update(app, {}, stop.get_token());
            auto ended = std::chrono::steady_clock::now();
            timer = {};
            std::ofstream(took_file) << std::chrono::duration<double>(ended - stopped_at).count();
            return result;
        });
        double seconds = 1e9;
        std::ifstream(took_file) >> seconds;
        auto took = std::chrono::duration<double>(seconds);
        std::printf("[ %s ] ended %.3f s after the stop\n", c.name,
                    std::chrono::duration<double>(took).count());
        ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().kind, UpdateError::Kind::stopped);
        // Generous: the point is that it does not wait for the answer (30 s)
        // or the rest of the package (several seconds).
        EXPECT_LT(took, std::chrono::seconds(5));
        auto s = scripts();
        EXPECT_EQ(std::find(s.begin(), s.end(), std::string(installing_script)), s.end());
        EXPECT_FALSE(fs::exists(record())) << "the installer was started";
        EXPECT_TRUE(temporary_folder_is_empty());
    }
}

TEST_F(UpdateFlow, TricklingDownloadFailsAtTheLowSpeedBound) {
    // 512 bytes every 100 ms is 5 KiB/s: below 16 KiB per second.
    DownloadBounds bounds;
    bounds.low_speed_bytes = 16 * 1024;
    bounds.low_speed_window = std::chrono::seconds(1);
    serve_update(package_route({{"chunk_size", 512}, {"chunk_delay_ms", 100}}), signature_);
    auto started = std::chrono::steady_clock::now();
    auto result = check_and_install(make_app(), bounds);
    auto took = std::chrono::steady_clock::now() - started;
    std::printf("a trickle failed after %.3f s\n", std::chrono::duration<double>(took).count());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, UpdateError::Kind::http);
    // The whole package would take a minute at this pace.
    EXPECT_LT(took, std::chrono::seconds(20));
    auto s = scripts();
    EXPECT_EQ(std::find(s.begin(), s.end(), std::string(installing_script)), s.end());
    EXPECT_FALSE(fs::exists(record()));
}

TEST_F(UpdateFlow, TextsFromTheAnswerStayOnOneLine) {
    // A platform key given twice is refused, and the key's line feed and
    // terminal escape must not reach standard error as they are.
    const std::string entry =
        nlohmann::json{{"url", origin() + "/package"}, {"signature", signature_}}.dump();
    const std::string key = R"(windows-x86_64\n[updater] forged\u001b[2J)";
    serve({{"/api/updates/desktop/windows/x86_64/1.1.3",
            {{"body", R"({"version": "1.2.0", "platforms": {")" + key + R"(": )" + entry +
                          R"(, ")" + key + R"(": )" + entry + "}}"}}}});
    EXPECT_EQ(run_task(make_app()),
              "[updater] duplicate field `windows-x86_64\\n[updater] forged\\x1B[2J`\n");
    EXPECT_EQ(scripts(), std::vector<std::string>{std::string(hand_over_script)});
}

} // namespace
} // namespace quorvan::updater
