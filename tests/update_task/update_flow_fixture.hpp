// The fixture of the update flow's end-to-end tests: the scripted HTTPS
// service on loopback, a package holding an installer that records how it was
// started, and a window that records the scripts it is given. Shared by the
// tests of the copies of the program that the flow is run for.
//
// On Windows a death test's child runs the whole program again up to the
// statement it is to run; it finds the service and the files of its parent
// through QUORVAN_TEST_UPDATE_FLOW, so both look at the same case folder.
#pragma once

#include "config/app_config.hpp"
#include "content/builtin_assets.hpp"
#include "content/window_icon.hpp"
#include "shell/app_handle.hpp"
#include "support/host_command.hpp"
#include "support/https_server.hpp"
#include "support/test_environment.hpp"
#include "updater/check_and_install_update.hpp"
#include "updater/offer_memory.hpp"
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
#include <optional>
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

namespace quorvan::updater::flow_test {

namespace fs = std::filesystem;

inline std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

inline void run(const std::vector<std::string>& argv, const fs::path& cwd = {}) {
    const auto ran = test::run_host_command(argv, {.cwd = cwd.empty() ? "" : test::host_path(cwd)});
    ASSERT_EQ(ran.status, 0) << argv.at(0) << ": " << ran.err;
}

// Where the user's temporary folder is named (GetTempPathW reads TMP first).
#ifdef _WIN32
inline constexpr const char* temp_variable = "TMP";
#else
inline constexpr const char* temp_variable = "TMPDIR";
#endif

// Sends this process's standard error to `path`.
inline void redirect_stderr(const fs::path& path) {
#ifdef _WIN32
    const int fd =
        ::_wopen(path.c_str(), _O_WRONLY | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
    ::_dup2(fd, 2);
#else
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(fd, STDERR_FILENO);
#endif
}

inline std::string base64(const std::string& bytes) {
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
            unstartable_signature_ = read_file(dir_ / "unstartable.signature");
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

        // unstartable.zip: a signed package whose setup.exe is no program,
        // so the system refuses to start it.
        fs::create_directories(dir_ / "unstartable");
        write_file(dir_ / "unstartable" / "setup.exe", "not a program\n");
#ifndef _WIN32
        fs::permissions(dir_ / "unstartable" / "setup.exe", fs::perms::owner_all);
#endif
        run({"zip", "-q", "-X", "../unstartable.zip", "setup.exe"}, dir_ / "unstartable");
        unstartable_signature_ = sign(read_file(dir_ / "unstartable.zip"));
        write_file(dir_ / "unstartable.signature", unstartable_signature_);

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
        // What the updater remembers between launches is the case's own.
        test::set_environment_variable("XDG_DATA_HOME", (case_dir_ / "data").string());
#else
        // Windows names no variable for it: the Wine prefix's folder is
        // cleared for each case instead.
        if (GTEST_FLAG_GET(internal_run_death_test).empty())
            fs::remove(memory_file());
#endif
    }

    // Where the updater remembers offers between launches.
    static fs::path memory_file() {
        auto file = offer_memory_path("com.quorvan.app");
        EXPECT_TRUE(file.has_value());
        return file.value_or(fs::path());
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

    // The manifest offering `version` at /package, and how /package answers.
    void serve_update(nlohmann::json package_route, const std::string& signature,
                      const std::string& version = "1.2.0") {
        nlohmann::json manifest = {
            {"version", version},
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

    // The build's own configuration, asking the loopback service.
    static AppConfig config_for_the_service() {
        auto config = make_app_config(embedded_builtin_assets(), default_window_icon_rgba,
                                      compiled_build_settings());
        EXPECT_TRUE(config.has_value());
        config->updater.endpoints = {
            origin() + "/api/updates/desktop/{{target}}/{{arch}}/{{current_version}}"};
        return std::move(*config);
    }

    shell::AppHandlePtr make_app(bool has_main_window = true) {
        AppConfig config = config_for_the_service();
        config.updater.public_key = public_key_;
        return std::make_shared<RecordingApp>(std::move(config), case_dir_ / "scripts.txt",
                                              has_main_window);
    }

    struct InstallerRun {
        std::string installer; // the path it was started as
        std::string arguments; // its argument line
    };

    // Runs the task in a child, which ends with status 0 once it has started
    // the installer, then waits for the stand-in installer's record of how it
    // was started; nothing if it never ran.
    std::optional<InstallerRun> run_until_the_installer_ran(const shell::AppHandlePtr& app) {
        EXPECT_EXIT(
            {
                use_the_cases_temporary_folder();
                startup_update_task(app);
            },
            testing::ExitedWithCode(0), "");
        for (int i = 0; i < 200 && !fs::exists(record()); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::ifstream ran(record());
        InstallerRun run;
        if (!std::getline(ran, run.installer) || !std::getline(ran, run.arguments))
            return std::nullopt;
        return run;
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
    static inline std::string public_key_, package_, signature_, unstartable_signature_;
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
inline std::string given_arguments(std::string line) {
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

inline Progress progress_after_announcement(const std::vector<std::string>& s) {
    static const std::regex progress(
        R"(window\.__quorvanUpdate && window\.__quorvanUpdate\((\d+), 'Scarico l\\'aggiornamento…'\))");
    Progress p{{}, 1};
    std::smatch m;
    for (; p.end < s.size() && std::regex_match(s[p.end], m, progress); ++p.end)
        p.percents.push_back(std::stoi(m[1]));
    return p;
}

inline void expect_each_percentage_once(const std::vector<int>& percents) {
    // One report for the first offence: a flow that reports every chunk would
    // otherwise fill the log with a failure per chunk.
    auto at = std::ranges::adjacent_find(percents, std::greater_equal<>());
    if (at != percents.end())
        ADD_FAILURE() << "percentages repeat or go back: " << at[0] << " then " << at[1] << ", in "
                      << percents.size() << " progress reports";
}

} // namespace quorvan::updater::flow_test
