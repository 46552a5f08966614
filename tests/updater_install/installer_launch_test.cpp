// The hand-over for real: an archive whose setup.exe is a shell script is
// installed in a child process, which must start it and end with status 0.
#include "test_files.hpp"
#include "updater/install_package.hpp"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace quorvan::updater {
namespace {

namespace fs = std::filesystem;
using test::shell_quoted;

// Everything the script writes to `fifo` until it closes it; empty after
// `timeout_ms` without the script showing up.
std::string read_report(int fd, int timeout_ms) {
    std::string report;
    for (;;) {
        pollfd waiting{fd, POLLIN, 0};
        if (::poll(&waiting, 1, timeout_ms) <= 0)
            return report;
        char buffer[512];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0)
            report.append(buffer, static_cast<std::size_t>(n));
        else if (n == 0 && (waiting.revents & POLLHUP))
            return report;
        else if (n < 0 && errno != EAGAIN)
            return report;
    }
}

struct LaunchCase {
    friend void PrintTo(const LaunchCase& c, std::ostream* os) { *os << '"' << c.name << '"'; }
    std::string_view name;
    unsigned mode;
    std::vector<std::string> launch_args;
    std::string_view expected_arguments;
};

class InstallerLaunch : public ::testing::TestWithParam<LaunchCase> {};

TEST_P(InstallerLaunch, StartsTheInstallerAndEndsWithStatusZero) {
    const auto& c = GetParam();
    test::TempFolder root;
    const fs::path temp = root.path() / "tmp";
    fs::create_directories(temp);
    const fs::path fifo = root.path() / "report";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Open before the script can: its "> fifo" then never blocks, and poll
    // reports nothing until it has written.
    const int report_fd = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(report_fd, 0);

    const fs::path staging = root.path() / "staging";
    test::write_text(
        staging / "setup.exe",
        "#!/bin/sh\n{ printf '%s\\n' \"$0\"; for a; do printf '[%s]' \"$a\"; done; } > " +
            shell_quoted(fifo.string()) + "\n");
    fs::permissions(staging / "setup.exe", static_cast<fs::perms>(c.mode));
    const fs::path archive = root.path() / "package.zip";
    ASSERT_TRUE(test::run({"zip", "-q", archive.string(), "setup.exe"}, staging));
    const auto package = test::read_bytes(archive);

    AvailableUpdate update;
    update.app_name = "Quorvan";
    update.version = "1.2.0";
    update.launch_args = c.launch_args;
    update.before_exit = [] { std::fputs("clean-up before exit\n", stderr); };

    ::setenv("TMPDIR", temp.c_str(), 1);
    EXPECT_EXIT((void)install_package(update, package), ::testing::ExitedWithCode(0),
                "clean-up before exit");
    ::unsetenv("TMPDIR");

    const std::string report = read_report(report_fd, 10000);
    ::close(report_fd);
    ASSERT_FALSE(report.empty()) << "the installer did not run";
    const std::string program = report.substr(0, report.find('\n'));
    EXPECT_EQ(fs::path(program).parent_path().parent_path(), temp);
    EXPECT_EQ(fs::path(program).filename(), "setup.exe");
    EXPECT_EQ(report.substr(report.find('\n') + 1), c.expected_arguments);
}

INSTANTIATE_TEST_SUITE_P(
    Table, InstallerLaunch,
    ::testing::Values(
        LaunchCase{"executable_script", 0755, {"/usr/bin/quorvan"}, "[/P][/R][/UPDATE][/ARGS]"},
        // The execute bit is the launch's to add, as Windows needs none.
        LaunchCase{"script_without_execute_bit",
                   0644,
                   {"/usr/bin/quorvan", "b/c", "a space", R"(x"y)", R"(C:\d x\)"},
                   R"([/P][/R][/UPDATE][/ARGS][b/c][a space][x"y][C:\d x\])"}),
    [](const auto& info) { return std::string(info.param.name); });

// A program the system will not start (here: neither a binary nor a
// script) is reported with the system's text, before the clean-up runs, and
// nothing of the update stays in the temporary folder.
TEST(InstallerLaunchFailure, ReportsTheSystemsTextAndLeavesNothing) {
    test::TempFolder root;
    const fs::path temp = root.path() / "tmp";
    fs::create_directories(temp);
    const fs::path staging = root.path() / "staging";
    test::write_text(staging / "setup.exe", "not a program\n");
    fs::permissions(staging / "setup.exe", fs::perms::owner_all);
    const fs::path archive = root.path() / "package.zip";
    ASSERT_TRUE(test::run({"zip", "-q", archive.string(), "setup.exe"}, staging));

    AvailableUpdate update;
    update.app_name = "Quorvan";
    update.version = "1.2.0";
    update.launch_args = {"/usr/bin/quorvan"};
    bool cleaned_up = false;
    update.before_exit = [&cleaned_up] { cleaned_up = true; };

    ::setenv("TMPDIR", temp.c_str(), 1);
    const auto installed = install_package(update, test::read_bytes(archive));
    ::unsetenv("TMPDIR");
    ASSERT_FALSE(installed);
    EXPECT_EQ(installed.error().kind, UpdateError::Kind::installer_not_started);
    EXPECT_EQ(installed.error().text, "Exec format error (os error 8)");
    EXPECT_FALSE(cleaned_up) << "the window was let go of";
    EXPECT_TRUE(fs::is_empty(temp)) << "the work folder was left behind";
}

} // namespace
} // namespace quorvan::updater
