// The startup update task end to end, in this process, against a scripted
// HTTPS service on loopback, with a window that records the scripts it is
// given. Runs inside a mount namespace that trusts the test CA.
//
// On Windows a death test's child runs the whole program again up to the
// statement it is to run; it finds the service and the files of its parent
// through QUORVAN_TEST_UPDATE_FLOW, so both look at the same case folder.
#include "config/app_config.hpp"
#include "content/builtin_assets.hpp"
#include "content/window_icon.hpp"
#include "shell/app_handle.hpp"
#include "support/host_command.hpp"
#include "support/https_server.hpp"
#include "support/test_environment.hpp"
#include "updater/check_and_install_update.hpp"
#include "updater/splash_scripts.hpp"
#include "updater/startup_update_task.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <regex>
#include <sodium.h>
#include <sstream>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>
#ifdef _WIN32
#include <io.h>
#include <sys/stat.h>
#else
#include <unistd.h>
#endif

namespace quorvan::updater {
namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

void run(const std::vector<std::string>& argv, const fs::path& cwd = {}) {
    const auto ran = test::run_host_command(argv, {.cwd = cwd.empty() ? "" : test::host_path(cwd)});
    ASSERT_EQ(ran.status, 0) << argv.at(0) << ": " << ran.err;
}

// Where the user's temporary folder is named (GetTempPathW reads TMP first).
#ifdef _WIN32
constexpr const char* temp_variable = "TMP";
#else
constexpr const char* temp_variable = "TMPDIR";
#endif

// Sends this process's standard error to `path`.
void redirect_stderr(const fs::path& path) {
#ifdef _WIN32
    const int fd =
        ::_wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
    ::_dup2(fd, 2);
#else
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, STDERR_FILENO);
#endif
}

std::string base64(const std::string& bytes) {
    std::string text(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(),
                      reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                      sodium_base64_VARIANT_ORIGINAL);
    text.pop_back();
    return text;
}

// The window shell as the task sees it. Scripts are also appended to a file,
// so a run that ends the process (a launched installer) leaves them behind.
class RecordingApp : public shell::AppHandle {
  public:
    RecordingApp(AppConfig config, fs::path script_log, bool has_main_window)
        : config_(std::move(config)), script_log_(std::move(script_log)),
          has_main_window_(has_main_window) {}

    const AppConfig& config() const override { return config_; }
    bool has_window(std::string_view label) const override {
        return has_main_window_ && label == "main";
    }
    void eval_script(std::string_view label, std::string script) override {
        std::lock_guard lock(mutex_);
        std::ofstream(script_log_, std::ios::app) << label << '\t' << script << '\n';
    }
    std::vector<std::string> launch_args() const override { return {"/opt/quorvan/quorvan"}; }
    void cleanup_before_exit() override {}
    [[noreturn]] void restart() override {
        std::ofstream(script_log_, std::ios::app) << "restart\n";
        std::_Exit(42);
    }

  private:
    AppConfig config_;
    fs::path script_log_;
    bool has_main_window_;
    std::mutex mutex_;
};

class UpdateFlow : public testing::Test {
  protected:
    // One service, one key pair and one installer package for every case.
    static void SetUpTestSuite() {
        ASSERT_GE(sodium_init(), 0);
        if (const char* shared = std::getenv(shared_variable)) {
            std::istringstream in(shared);
            std::string dir;
            in >> port_;
            in.ignore(1);
            std::getline(in, dir);
            dir_ = dir;
            public_key_ = base64(read_file(dir_ / "key.pub"));
            package_ = read_file(dir_ / "package.zip");
            signature_ = read_file(dir_ / "package.signature");
            return;
        }
        dir_ = test::make_unique_folder(testing::TempDir(), "update_flow_");
        fs::create_directories(dir_ / "stage");
        run({"minisign", "-G", "-W", "-p", test::host_path(dir_ / "key.pub"), "-s",
             test::host_path(dir_ / "key.sec")});
        public_key_ = base64(read_file(dir_ / "key.pub"));

        // setup.exe: an installer that records how it was started.
        auto installer = dir_ / "stage" / "setup.exe";
#ifdef _WIN32
        fs::copy_file(QUORVAN_STAND_IN_INSTALLER, installer);
#else
        write_file(installer,
                   "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$*\" > \"$QUORVAN_TEST_RECORD.part\"\n"
                   "mv \"$QUORVAN_TEST_RECORD.part\" \"$QUORVAN_TEST_RECORD\"\n");
        fs::permissions(installer, fs::perms::owner_all);
#endif
        // Enough bytes for many chunks, so many percentages.
        std::string payload(300 * 1024, '\0');
        randombytes_buf(payload.data(), payload.size());
        write_file(dir_ / "stage" / "payload.bin", payload);
        run({"zip", "-q", "-X", "-0", "../package.zip", "setup.exe", "payload.bin"},
            dir_ / "stage");
        package_ = read_file(dir_ / "package.zip");
        signature_ = sign(package_);
        write_file(dir_ / "package.signature", signature_);

        write_file(dir_ / "routes.json", "{}");
        server_ = std::make_unique<test::HostProcess>(std::vector<std::string>{
            "/usr/bin/python3", QUORVAN_SOURCE_DIR "/tests/support/https_server.py", "--routes",
            test::host_path(dir_ / "routes.json"), "--cert",
            QUORVAN_BINARY_DIR "/test-ca/server.pem", "--key",
            QUORVAN_BINARY_DIR "/test-ca/server.key", "--log",
            test::host_path(dir_ / "requests.jsonl")});
        port_ = std::atoi(server_->first_line().c_str());
        ASSERT_GT(port_, 0);
        test::set_environment_variable(shared_variable,
                                       std::to_string(port_) + " " + dir_.string());
    }

    static void TearDownTestSuite() {
        if (!server_)
            return;
        server_.reset();
        test::set_environment_variable(shared_variable, std::nullopt);
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    static std::string sign(const std::string& bytes) {
        static int n = 0;
        auto file = dir_ / ("signed" + std::to_string(n++));
        write_file(file, bytes);
        run({"minisign", "-S", "-s", test::host_path(dir_ / "key.sec"), "-m", test::host_path(file),
             "-x", test::host_path(file) + ".minisig"});
        return base64(read_file(file.string() + ".minisig"));
    }

    static std::string origin() {
        return "https://" + std::string(test::loopback_host) + ":" + std::to_string(port_);
    }

    void SetUp() override {
        auto name = testing::UnitTest::GetInstance()->current_test_info()->name();
        case_dir_ = dir_ / std::regex_replace(name, std::regex("[^A-Za-z0-9]"), "_");
        // A death test's child on Windows finds the folder its parent made
        // (and in use).
        if (GTEST_FLAG_GET(internal_run_death_test).empty()) {
            fs::remove_all(case_dir_);
            fs::create_directories(case_dir_ / "tmp");
        }
        test::set_environment_variable(record_variable, record().string());
#ifndef _WIN32
        use_the_cases_temporary_folder();
#endif
    }

    // The temporary folder the flow writes to is the case's own. On Windows
    // only the child that runs the flow uses it: gtest keeps what a death
    // test's child prints in the temporary folder of the parent.
    void use_the_cases_temporary_folder() const {
        test::set_environment_variable(temp_variable, (case_dir_ / "tmp").string());
    }

    fs::path record() const {
        return case_dir_ / "installer-ran.txt";
    }

    // The manifest offering 1.2.0 at /package, and how /package answers.
    void serve_update(nlohmann::json package_route, const std::string& signature) {
        nlohmann::json manifest = {
            {"version", "1.2.0"},
            {"platforms",
             {{"windows-x86_64", {{"url", origin() + "/package"}, {"signature", signature}}}}}};
        serve({{"/api/updates/desktop/windows/x86_64/1.1.3", {{"body", manifest.dump()}}},
               {"/package", package_route}});
    }

    void serve(const nlohmann::json& routes) {
        write_file(dir_ / "routes.json.tmp", routes.dump());
        fs::rename(dir_ / "routes.json.tmp", dir_ / "routes.json");
    }

    static nlohmann::json package_route(nlohmann::json extra = nlohmann::json::object()) {
        nlohmann::json route = {{"body_file", test::host_path(dir_ / "package.zip")},
                                {"chunk_size", 4096}};
        if (!extra.is_null())
            route.update(extra);
        return route;
    }

    shell::AppHandlePtr make_app(bool has_main_window = true) {
        auto config = make_app_config(embedded_builtin_assets(), default_window_icon_rgba,
                                      compiled_build_settings());
        EXPECT_TRUE(config.has_value());
        config->updater.endpoints = {
            origin() + "/api/updates/desktop/{{target}}/{{arch}}/{{current_version}}"};
        config->updater.public_key = public_key_;
        return std::make_shared<RecordingApp>(std::move(*config), case_dir_ / "scripts.txt",
                                              has_main_window);
    }

    // The scripts the window was given, in order.
    std::vector<std::string> scripts() const {
        std::vector<std::string> lines;
        std::ifstream in(case_dir_ / "scripts.txt");
        for (std::string line; std::getline(in, line);) {
            EXPECT_TRUE(line.starts_with("main\t")) << line;
            lines.push_back(line.substr(5));
        }
        return lines;
    }

    // A flow that should return runs in a child process, which ends with this
    // status once the flow has returned. A flow that wrongly reaches the
    // installer hand-over ends the child with status 0 instead, and the test
    // fails rather than its own process ending in the middle with success.
    static constexpr int flow_returned = 86;

    fs::path child_stderr() const {
        return case_dir_ / "stderr.txt";
    }

    template <typename Flow> void run_in_child(Flow flow) {
        EXPECT_EXIT(
            {
                // gtest captures the child's stderr already; a file of our own
                // keeps the flow's output exact.
                redirect_stderr(child_stderr());
                use_the_cases_temporary_folder();
                flow();
                std::fflush(nullptr);
                std::_Exit(flow_returned);
            },
            testing::ExitedWithCode(flow_returned), "")
            << "the flow ended the process instead of returning; standard error:\n"
            << read_file(child_stderr());
    }

    // Runs the whole task and returns what it wrote on standard error.
    std::string run_task(const shell::AppHandlePtr& app) {
        run_in_child([&] { startup_update_task(app); });
        return read_file(child_stderr());
    }

    // The result of `flow` (a call of check_and_install_update), as the child
    // saw it.
    template <typename Flow> std::expected<void, UpdateError> result_in_child(Flow flow) {
        const auto result_file = case_dir_ / "result.txt";
        fs::remove(result_file);
        run_in_child([&] {
            std::expected<void, UpdateError> result = flow();
            std::ofstream out(result_file);
            if (result)
                out << "returned";
            else
                out << "error " << static_cast<int>(result.error().kind) << '\n'
                    << result.error().text;
        });
        std::ifstream in(result_file);
        std::string word;
        int kind = 0;
        if (!(in >> word))
            return std::unexpected(
                make_error(UpdateError::Kind::http, "(the flow did not return)"));
        if (word == "returned")
            return {};
        in >> kind;
        in.ignore(1);
        return std::unexpected(make_error(static_cast<UpdateError::Kind>(kind),
                                          {std::istreambuf_iterator<char>(in), {}}));
    }

    std::expected<void, UpdateError> check_and_install(const shell::AppHandlePtr& app,
                                                       const DownloadBounds& bounds) {
        return result_in_child([&] { return check_and_install_update(app, bounds); });
    }

    static inline fs::path dir_;
    static inline std::string public_key_, package_, signature_;
    static inline std::unique_ptr<test::HostProcess> server_; // the parent's alone
    static inline int port_ = 0;
    // "PORT FOLDER" of the service and the files, for a death test's child.
    static constexpr const char* shared_variable = "QUORVAN_TEST_UPDATE_FLOW";
    // Where the installer writes how it was started.
#ifdef _WIN32
    static constexpr const char* record_variable = "QUORVAN_TEST_INSTALLER_REPORT";
#else
    static constexpr const char* record_variable = "QUORVAN_TEST_RECORD";
#endif
    fs::path case_dir_;
};

// The arguments in the installer's record. On Windows the record holds the
// whole command line, which starts with the program's own path.
std::string given_arguments(std::string line) {
#ifdef _WIN32
    const std::size_t program_end = line.starts_with('"') ? line.find('"', 1) + 1 : line.find(' ');
    line.erase(0, std::min(program_end, line.size()));
    if (line.starts_with(' '))
        line.erase(0, 1);
#endif
    return line;
}

// The progress scripts between the announcement and whatever follows.
struct Progress {
    std::vector<int> percents;
    std::size_t end; // index of the first script that is not a progress one
};

Progress progress_after_announcement(const std::vector<std::string>& s) {
    static const std::regex progress(
        R"(window\.__quorvanUpdate && window\.__quorvanUpdate\((\d+), 'Scarico l\\'aggiornamento…'\))");
    Progress p{{}, 1};
    std::smatch m;
    for (; p.end < s.size() && std::regex_match(s[p.end], m, progress); ++p.end)
        p.percents.push_back(std::stoi(m[1]));
    return p;
}

void expect_each_percentage_once(const std::vector<int>& percents) {
    // One report for the first offence: a flow that reports every chunk would
    // otherwise fill the log with a failure per chunk.
    auto at = std::ranges::adjacent_find(percents, std::greater_equal<>());
    if (at != percents.end())
        ADD_FAILURE() << "percentages repeat or go back: " << at[0] << " then " << at[1] << ", in "
                      << percents.size() << " progress reports";
}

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
    EXPECT_EXIT(
        {
            use_the_cases_temporary_folder();
            startup_update_task(app);
        },
        testing::ExitedWithCode(0), "");

    for (int i = 0; i < 200 && !fs::exists(record()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::ifstream ran(record());
    std::string installer, arguments;
    ASSERT_TRUE(std::getline(ran, installer) && std::getline(ran, arguments))
        << "the installer did not run";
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
        auto config = make_app_config(embedded_builtin_assets(), default_window_icon_rgba,
                                      compiled_build_settings());
        EXPECT_TRUE(config.has_value());
        config->updater.endpoints = {
            origin() + "/api/updates/desktop/{{target}}/{{arch}}/{{current_version}}"};
        config->updater.public_key = public_key_;
        return std::make_shared<SessionApp>(std::move(*config), case_dir_ / "scripts.txt", true);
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
