// The hand-over for real on Windows: the installer (a stand-in that reports
// how it was started) or msiexec (the same stand-in in a SYSTEMROOT of the
// test's own) is started through the shell, and the process ends with status
// 0. Temporary folders with spaces and letters beyond ASCII are part of the
// table.
#include "text/utf8_path.hpp"
#include "updater/install_package.hpp"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <thread>
#include <vector>
#include <windows.h>

namespace quorvan::updater {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps CR LF pairs as they are, which the package bytes need. A file that cannot be
// opened reads as an empty string.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::vector<std::uint8_t> bytes_of(const std::string& text) {
    return {text.begin(), text.end()};
}

// Changes this process's environment, which the processes it starts inherit. A failed ASSERT_TRUE
// leaves only this helper, so the calling test is marked as failed but goes on.
void set_variable(const wchar_t* name, const fs::path& value) {
    ASSERT_TRUE(SetEnvironmentVariableW(name, value.c_str()));
}

// The stand-in's report: its own path and the command line it was given.
struct Report {
    fs::path program;
    std::string command_line;
};

// Waits for the report; nothing after `limit` means nothing was started.
std::optional<Report> wait_for_report(const fs::path& path, std::chrono::seconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!fs::exists(path)) {
        if (std::chrono::steady_clock::now() > end)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    const std::string text = read_file(path);
    const auto first = text.find('\n');
    // Without any newline `first` is npos, first + 1 wraps to 0 and this search finds nothing
    // either, so one check after both is enough.
    const auto second = text.find('\n', first + 1);
    if (first == std::string::npos || second == std::string::npos)
        return std::nullopt;
    return Report{path_from_utf8(text.substr(0, first)),
                  text.substr(first + 1, second - first - 1)};
}

enum class Package { executable, compound_file, zip_with_executable, zip_with_msi };

struct LaunchCase {
    // GoogleTest finds this by argument-dependent lookup and prints the case name instead of the
    // struct's bytes.
    friend void PrintTo(const LaunchCase& c, std::ostream* os) { *os << '"' << c.name << '"'; }
    // Also names the work folder and the generated test, so it must be unique and hold only
    // letters, digits and underscores.
    std::string_view name;
    Package package;
    WindowsInstallMode mode;
    // The first entry is the program itself and is left out of `parameters`: {"quorvan.exe", "a"}
    // contributes only a. An empty list contributes nothing.
    std::vector<std::string> launch_args;
    std::string_view temp_name; // UTF-8
    // The parameter text; "{installer}" stands for the installer's full path.
    std::string_view parameters;
};

// On Windows a death test runs its statement in a second run of the test program, so SetUp and the
// test body up to EXPECT_EXIT are executed by parent and child alike.
class InstallerLaunch : public ::testing::TestWithParam<LaunchCase> {
  protected:
    // The folder is named after the case: the death test's child runs this
    // again and must land in the same place the parent looks.
    void SetUp() override {
        root_ = fs::absolute(fs::path(QUORVAN_TEST_WORK_DIR)) / std::string(GetParam().name);
        if (in_death_test_child())
            return;
        std::error_code ignored;
        fs::remove_all(root_, ignored);
        fs::create_directories(root_);
    }
    // GoogleTest sets this internal flag only for the child it starts for a death test.
    static bool in_death_test_child() { return !GTEST_FLAG_GET(internal_run_death_test).empty(); }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    std::string package_bytes(Package package) const {
        switch (package) {
        case Package::executable:
            return read_file(QUORVAN_STAND_IN_INSTALLER);
        case Package::compound_file:
            return std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1 compound file", 22);
        case Package::zip_with_executable:
            return read_file(QUORVAN_ZIP_WITH_EXECUTABLE);
        case Package::zip_with_msi:
            return read_file(QUORVAN_ZIP_WITH_MSI);
        }
        return {};
    }

    fs::path root_;
};

// Tells whether msiexec has to be the started program; a zip counts by what it holds.
bool is_msi(Package package) {
    return package == Package::compound_file || package == Package::zip_with_msi;
}

TEST_P(InstallerLaunch, StartsTheInstallerThroughTheShellAndEndsWithStatusZero) {
    const auto& c = GetParam();
    const fs::path temp = root_ / path_from_utf8(c.temp_name);
    const fs::path system_root = root_ / "Windows";
    const fs::path report_path = root_ / "report.txt";
    // copy_file without options fails when the target exists, so the child must not repeat this
    // setup.
    if (!in_death_test_child()) {
        fs::create_directories(temp);
        fs::create_directories(system_root / "System32");
        fs::copy_file(QUORVAN_STAND_IN_INSTALLER, system_root / "System32" / "msiexec.exe");
    }
    set_variable(L"SYSTEMROOT", system_root);
    set_variable(L"QUORVAN_TEST_INSTALLER_REPORT", report_path);

    AvailableUpdate update;
    update.app_name = "Quorvan";
    update.version = "1.2.0";
    update.install_mode = c.mode;
    update.launch_args = c.launch_args;
    // EXPECT_EXIT matches its pattern against the child's stderr, so this line is the proof that
    // the callback ran before the process ended.
    update.before_exit = [] { std::fputs("clean-up before exit\n", stderr); };
    const auto package = bytes_of(package_bytes(c.package));

    // The temporary folder is the child's alone: the test framework keeps its
    // own files in the parent's, through the narrow code page.
    EXPECT_EXIT(
        {
            SetEnvironmentVariableW(L"TMP", temp.c_str());
            SetEnvironmentVariableW(L"TEMP", temp.c_str());
            (void)install_package(update, package);
        },
        ::testing::ExitedWithCode(0), "clean-up before exit");

    const auto report = wait_for_report(report_path, std::chrono::seconds(60));
    ASSERT_TRUE(report) << "nothing was started";

    // One single entry shows that the package got a folder of its own and that nothing else was
    // left beside it.
    std::vector<fs::path> folders(fs::directory_iterator(temp), fs::directory_iterator{});
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_TRUE(folders[0].filename().string().starts_with("Quorvan-1.2.0-updater-"));
    // A file from a zip keeps its own name, a bare package is named after app and version. The zip
    // tests come before is_msi, which is also true for zip_with_msi and would pick the wrong name.
    const fs::path installer = folders[0] / (c.package == Package::zip_with_executable ? "setup.exe"
                                             : c.package == Package::zip_with_msi      ? "setup.msi"
                                             : is_msi(c.package) ? "Quorvan-1.2.0-installer.msi"
                                                                 : "Quorvan-1.2.0-installer.exe");
    EXPECT_TRUE(fs::exists(installer));
    const fs::path expected_program =
        is_msi(c.package) ? system_root / "System32" / "msiexec.exe" : installer;
    // Compares the files themselves, so a short name or different letter case in the reported path
    // does not matter.
    EXPECT_TRUE(fs::equivalent(report->program, expected_program)) << path_to_utf8(report->program);

    std::string parameters(c.parameters);
    // 11 is the length of "{installer}". The parameters of the executable cases hold no
    // placeholder and stay as they are.
    if (auto at = parameters.find("{installer}"); at != std::string::npos)
        parameters.replace(at, 11, path_to_utf8(installer));
    // Only the end is compared, because the command line begins with the program's path. The added
    // space makes the match start at an argument boundary.
    EXPECT_TRUE(report->command_line.ends_with(" " + parameters))
        << report->command_line << "\nexpected to end with: " << parameters;
}

INSTANTIATE_TEST_SUITE_P(
    Table, InstallerLaunch,
    ::testing::Values(
        LaunchCase{"executable_passive",
                   Package::executable,
                   WindowsInstallMode::passive,
                   {"C:\\Quorvan\\quorvan.exe"},
                   "tmp",
                   "/P /R /UPDATE /ARGS"},
        LaunchCase{"executable_quiet_with_arguments",
                   Package::executable,
                   WindowsInstallMode::quiet,
                   {"quorvan.exe", "b/c", "a space", "x\"y", "C:\\d x\\"},
                   "Temp folder \xC3\xA0 \xE6\x96\x87",
                   R"(/S /R /UPDATE /ARGS "b/c" "a space" x\"y "C:\d x\\")"},
        LaunchCase{"executable_basic_ui",
                   Package::executable,
                   WindowsInstallMode::basic_ui,
                   {"quorvan.exe"},
                   "tmp",
                   "/UPDATE /ARGS"},
        LaunchCase{
            "compound_file_passive",
            Package::compound_file,
            WindowsInstallMode::passive,
            {"quorvan.exe"},
            "Temp folder \xC3\xA0 \xE6\x96\x87",
            R"(/i "{installer}" /passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS="")"},
        LaunchCase{"compound_file_quiet_with_arguments",
                   Package::compound_file,
                   WindowsInstallMode::quiet,
                   {"quorvan.exe", "a", "a space", "--k=v w"},
                   "tmp",
                   R"(/i "{installer}" /quiet /promptrestart AUTOLAUNCHAPP=True )"
                   R"(LAUNCHAPPARGS="a ""a space"" --k=""v w""")"},
        LaunchCase{"compound_file_basic_ui",
                   Package::compound_file,
                   WindowsInstallMode::basic_ui,
                   {},
                   "tmp",
                   R"(/i "{installer}" /qb+ /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS="")"},
        LaunchCase{"zip_holding_an_executable",
                   Package::zip_with_executable,
                   WindowsInstallMode::passive,
                   {"quorvan.exe"},
                   "Temp folder \xC3\xA0 \xE6\x96\x87",
                   "/P /R /UPDATE /ARGS"},
        LaunchCase{
            "zip_holding_an_msi",
            Package::zip_with_msi,
            WindowsInstallMode::passive,
            {"quorvan.exe"},
            "tmp",
            R"(/i "{installer}" /passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS="")"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
} // namespace quorvan::updater
