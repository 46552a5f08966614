/*
 * Checks how a downloaded update package becomes something to launch: its format is detected from
 * its bytes, it is written or unpacked into a fresh work folder, and a program with its parameters
 * comes back. No installer is started here; the tests inspect the returned launch and what is left
 * on disk. The `Installation` fixture points the temporary folder at a private tree, so a test can
 * count what was created and see whether a refusal left anything behind. Parameterised suites
 * reuse that fixture for ordinary archives and for archives whose entries try to leave the work
 * folder. The last tests cover `write_new_file` alone.
 */
#include "test_files.hpp"
#include "updater/install_package.hpp"
#include "updater/install_work_folder.hpp"
#include "updater/installer_kind.hpp"

#include <csignal>
#include <cstdlib>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <optional>
#include <random>
#include <regex>
#ifndef _WIN32
#include <sys/resource.h>
#include <sys/stat.h>
#endif

namespace quorvan::updater {
namespace {

namespace fs = std::filesystem;
using test::bytes_of;

// Where the user's temporary folder is named (GetTempPathW reads TMP first).
#ifdef _WIN32
constexpr const char* temp_variable = "TMP";
#else
constexpr const char* temp_variable = "TMPDIR";
#endif

// The length is given because the bytes contain NULs: 8 header bytes plus the 14 of "installer
// body" make 22. Built from the bare literal, the string would stop after the third byte.
const std::string mz_package("MZ\x90\0\x03\0\0\0installer body", 22);
const std::string msi_package("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1 compound file", 22);

// One row of the format table; an empty `format` means that the bytes must not be recognised.
struct FormatCase {
    // GoogleTest finds this by argument-dependent lookup and prints the row's name in failures
    // instead of dumping the raw bytes.
    friend void PrintTo(const FormatCase& c, std::ostream* os) { *os << '"' << c.name << '"'; }
    std::string_view name;
    std::string bytes;
    std::optional<PackageFormat> format;
};

class PackageFormats : public ::testing::TestWithParam<FormatCase> {};

// Only the bytes are handed over, with no file name, so an extension cannot influence the result.
TEST_P(PackageFormats, DecidedByLeadingBytes) {
    EXPECT_EQ(detect_package_format(bytes_of(GetParam().bytes)), GetParam().format);
}

// The cut rows stop one byte short of a full signature and must give no format: 7 of the 8
// compound file bytes, or "PK00PK\x03" without its final \x04. An executable needs just "MZ", so
// two bytes are enough there while "M" alone is not. ZIP rows carry explicit lengths, like the
// packages above.
INSTANTIATE_TEST_SUITE_P(
    Table, PackageFormats,
    ::testing::Values(
        FormatCase{"zip_local_header", std::string("PK\x03\x04", 4), PackageFormat::zip_archive},
        FormatCase{"zip_empty_archive", std::string("PK\x05\x06", 4), PackageFormat::zip_archive},
        FormatCase{"zip_spanned", std::string("PK\x07\x08", 4), PackageFormat::zip_archive},
        FormatCase{"zip_single_segment", std::string("PK00PK\x03\x04", 8),
                   PackageFormat::zip_archive},
        FormatCase{"zip_single_segment_cut", std::string("PK00PK\x03", 7), std::nullopt},
        FormatCase{"zip_header_cut", std::string("PK\x03", 3), std::nullopt},
        FormatCase{"executable", mz_package, PackageFormat::nsis_executable},
        FormatCase{"executable_two_bytes", "MZ", PackageFormat::nsis_executable},
        FormatCase{"compound_file", msi_package, PackageFormat::msi_package},
        FormatCase{"compound_file_cut", msi_package.substr(0, 7), std::nullopt},
        FormatCase{"one_byte", "M", std::nullopt}, FormatCase{"empty", "", std::nullopt},
        FormatCase{"pdf", "%PDF-1.7\n%\xE2\xE3\xCF\xD3", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Every installation runs with the temporary folder pointing at a folder of the test's own,
// beside an "outside" folder that must stay empty.
class Installation : public ::testing::Test {
  protected:
    // Saves the old values before overwriting them, then fills in an update whose name and version
    // reappear in the expected file names. `install_mode` keeps its default, which the tests below
    // see as /P.
    void SetUp() override {
        // `getenv` returns null for an unset variable; the optional then stays empty, so
        // `TearDown` can tell "was unset" from "was empty".
        if (const char* old = std::getenv(temp_variable))
            saved_tmpdir_ = old;
        if (const char* old = std::getenv("SYSTEMROOT"))
            saved_system_root_ = old;
        // The temporary folder has to exist beforehand: the installation does not create it, and a
        // missing one is an error with a test of its own.
        fs::create_directories(temp());
        fs::create_directories(outside());
        test::set_environment_variable(temp_variable, temp().string());
        // A fixed value makes the expected msiexec path the same on every host, including those
        // that have no such variable.
        test::set_environment_variable("SYSTEMROOT", R"(C:\Windows)");
        update_.app_name = "Quorvan";
        update_.version = "1.2.0";
        update_.launch_args = {"/usr/bin/quorvan"};
    }
    // The environment belongs to the whole process, so a value left changed here would reach the
    // tests that run afterwards.
    void TearDown() override {
        test::set_environment_variable(temp_variable, saved_tmpdir_);
        test::set_environment_variable("SYSTEMROOT", saved_system_root_);
    }

    fs::path temp() const { return root_.path() / "tmp"; }
    fs::path outside() const { return root_.path() / "outside"; }

    // Lists direct children only, in the unspecified order of `directory_iterator`; callers rely
    // on the count, or on there being a single entry.
    std::vector<fs::path> entries(const fs::path& folder) const {
        std::vector<fs::path> found;
        for (const auto& entry : fs::directory_iterator(folder))
            found.push_back(entry.path());
        return found;
    }

    // The one work folder the installation created.
    fs::path work_folder() const {
        const auto found = entries(temp());
        // A non-fatal check, because ASSERT macros cannot be used in a function that returns a
        // value. The empty path below keeps `front()` from being called on an empty vector.
        EXPECT_EQ(found.size(), 1u);
        return found.empty() ? fs::path() : found.front();
    }

    // A ZIP made by the zip tool from files laid out in a staging folder.
    std::vector<std::uint8_t>
    zip_of(const std::vector<std::pair<std::string, std::string>>& files) {
        const auto staging = root_.path() / "staging";
        // Starts from an empty folder, so a second call in the same test does not see the files of
        // the first.
        fs::remove_all(staging);
        const auto archive = root_.path() / "package.zip";
        std::vector<std::string> command{"zip", "-q", "-r", test::host_path(archive)};
        // Names are passed relative to the staging folder, where the command is run, so
        // "docs/manual.txt" is stored under exactly that name.
        for (const auto& [name, content] : files) {
            test::write_text(staging / name, content);
            command.push_back(name);
        }
        // The zip tool adds to an archive that already exists; without this, entries from an
        // earlier call would remain in the package.
        fs::remove(archive);
        EXPECT_TRUE(test::run(command, staging));
        return test::read_bytes(archive);
    }

    // A ZIP made by Python's zipfile, for entries the zip tool will not make.
    std::vector<std::uint8_t> hostile_zip(const std::vector<std::string>& descriptions) {
        // Each description is one argument of the form kind:name:value, such as "file:../evil:x"
        // for a file with content x, or "link:current:docs" for a link pointing at docs.
        const auto archive = root_.path() / "hostile.zip";
        std::vector<std::string> command{"/usr/bin/python3",
                                         QUORVAN_SOURCE_DIR "/tests/updater_install/make_zip.py",
                                         test::host_path(archive)};
        command.insert(command.end(), descriptions.begin(), descriptions.end());
        EXPECT_TRUE(test::run(command));
        return test::read_bytes(archive);
    }

    // Holds everything a test creates: tmp, outside, staging and the archives. Archives are built
    // beside tmp rather than in it, so they do not disturb the counts of work folders.
    test::TempFolder root_;
    AvailableUpdate update_;
    std::optional<std::string> saved_tmpdir_;
    std::optional<std::string> saved_system_root_;
};

// The folder name carries the application name, the version and six random letters or digits; the
// file inside has a fixed name with the extension of the detected format. The sole launch argument
// is the program's own path, which is dropped, so nothing follows /ARGS.
TEST_F(Installation, ExecutableIsWrittenAsExeAndStartedDirectly) {
    const auto launch = prepare_installer_launch(update_, bytes_of(mz_package));
    ASSERT_TRUE(launch) << launch.error().text;

    const fs::path folder = work_folder();
    EXPECT_TRUE(std::regex_match(folder.filename().string(),
                                 std::regex("Quorvan-1\\.2\\.0-updater-[A-Za-z0-9]{6}")))
        << folder;
    EXPECT_EQ(launch->program, folder / "Quorvan-1.2.0-installer.exe");
    EXPECT_EQ(test::read_text(launch->program), mz_package);
    EXPECT_EQ(launch->parameters, "/P /R /UPDATE /ARGS");
    EXPECT_EQ(entries(folder).size(), 1u);
}

// An MSI cannot be started itself, so msiexec is the program and the installer path moves into the
// parameters. The application's own path is left out of LAUNCHAPPARGS, and an argument's quote is
// written as four: x"y becomes ""x""""y"".
TEST_F(Installation, CompoundFileIsWrittenAsMsiAndGivenToMsiexec) {
    update_.install_mode = WindowsInstallMode::quiet;
    update_.launch_args = {"/usr/bin/quorvan", "a", "b/c", "a space", R"(x"y)"};
    const auto launch = prepare_installer_launch(update_, bytes_of(msi_package));
    ASSERT_TRUE(launch) << launch.error().text;

    const fs::path installer = work_folder() / "Quorvan-1.2.0-installer.msi";
    EXPECT_EQ(test::read_text(installer), msi_package);
    EXPECT_EQ(launch->program, R"(C:\Windows\System32\msiexec.exe)");
    EXPECT_EQ(
        launch->parameters,
        "/i \"" + installer.string() +
            R"(" /quiet /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS="a b/c ""a space"" ""x""""y""")");
}

TEST_F(Installation, MsiexecByBareNameWithoutUsableSystemRoot) {
#ifdef _WIN32
    // The environment holds UTF-16 text, which has no invalid bytes to give.
    const std::initializer_list<const char*> roots = {nullptr};
#else
    // The second value ends in a byte that is not valid UTF-8. It must be treated like an unset
    // variable instead of ending up in the program path.
    const std::initializer_list<const char*> roots = {nullptr, "C:\\Win\xFF"};
#endif
    for (const char* root : roots) {
        // A null entry becomes `nullopt`, which stands for an unset variable; building a
        // `std::string` from the null pointer would be undefined behaviour.
        test::set_environment_variable("SYSTEMROOT",
                                       root ? std::optional<std::string>(root) : std::nullopt);
        const auto launch = prepare_installer_launch(update_, bytes_of(msi_package));
        ASSERT_TRUE(launch) << launch.error().text;
        EXPECT_EQ(launch->program, "msiexec.exe");
    }
}

// Both calls use the same name and version, so only the random suffix can keep the two folders
// apart.
TEST_F(Installation, EachInstallationGetsAFreshFolder) {
    const auto first = prepare_installer_launch(update_, bytes_of(mz_package));
    const auto second = prepare_installer_launch(update_, bytes_of(mz_package));
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->program.parent_path(), second->program.parent_path());
    EXPECT_EQ(entries(temp()).size(), 2u);
#ifndef _WIN32
    struct stat info {};
    ASSERT_EQ(::stat(first->program.parent_path().c_str(), &info), 0);
    // Only the owner may list, read or write the work folder, so other users of a shared temporary
    // folder cannot replace the installer before it is started.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
#endif
}

// The format is decided before the work folder is made, which is why the temporary folder must
// still be empty after both refusals.
TEST_F(Installation, UnknownPackagesAreRefusedBeforeAnythingIsWritten) {
    for (const std::string_view package : {"M", "%PDF-1.7\n1 0 obj"}) {
        const auto launch = prepare_installer_launch(update_, bytes_of(package));
        ASSERT_FALSE(launch);
        EXPECT_EQ(launch.error().kind, UpdateError::Kind::invalid_package);
        EXPECT_EQ(launch.error().text, "invalid updater binary format");
    }
    EXPECT_TRUE(entries(temp()).empty());
}

TEST_F(Installation, MissingTemporaryFolderIsAFileSystemError) {
    // Replaces the value set by `SetUp`; nothing creates this path, and `TearDown` still restores
    // the value saved before the test.
    test::set_environment_variable(temp_variable, (root_.path() / "missing").string());
    const auto launch = prepare_installer_launch(update_, bytes_of(mz_package));
    ASSERT_FALSE(launch);
    EXPECT_EQ(launch.error().kind, UpdateError::Kind::file_system);
#ifdef _WIN32
    // The system's own wording, then ERROR_PATH_NOT_FOUND.
    EXPECT_THAT(launch.error().text, ::testing::EndsWith(" (os error 3)"));
#else
    EXPECT_EQ(launch.error().text, "No such file or directory (os error 2)");
#endif
}

// Files to pack and the one expected to be chosen; an empty `installer` means that the archive
// must be refused.
struct ArchiveCase {
    friend void PrintTo(const ArchiveCase& c, std::ostream* os) { *os << '"' << c.name << '"'; }
    std::string_view name;
    std::vector<std::pair<std::string, std::string>> files;
    std::optional<std::string> installer; // name in the work folder
};

// `Installation` already derives from `::testing::Test`, so the parameter comes from
// `WithParamInterface`; `TestWithParam` would bring in a second `Test` base.
class ArchivePackages : public Installation, public ::testing::WithParamInterface<ArchiveCase> {};

TEST_P(ArchivePackages, InstallerFoundAtTheTopLevelOnly) {
    const auto& c = GetParam();
    const auto launch = prepare_installer_launch(update_, zip_of(c.files));
    if (!c.installer) {
        ASSERT_FALSE(launch);
        EXPECT_EQ(launch.error().kind, UpdateError::Kind::no_installer_in_archive);
        EXPECT_EQ(launch.error().text, "binary for the current target not found in the archive");
        // Unpacking comes before the search for an installer, so this refusal has files to clear
        // away, unlike that of an unknown format.
        EXPECT_TRUE(entries(temp()).empty()) << "the work folder was left behind";
        return;
    }
    ASSERT_TRUE(launch) << launch.error().text;
    const fs::path folder = work_folder();
    EXPECT_EQ(launch->work_folder, folder);
    // The whole archive must be unpacked, subfolders included, since an installer may need the
    // files beside it.
    for (const auto& [name, content] : c.files)
        EXPECT_EQ(test::read_text(folder / name), content) << name;
    const fs::path installer = folder / *c.installer;
    // Inside an archive the extension decides how the installer is run. The table's setup.msi
    // holds just the text "msi", which the leading-byte check would not recognise.
    if (installer.extension() == ".msi") {
        EXPECT_EQ(launch->program, R"(C:\Windows\System32\msiexec.exe)");
        EXPECT_THAT(launch->parameters,
                    ::testing::StartsWith("/i \"" + installer.string() + "\" "));
    } else {
        EXPECT_EQ(launch->program, installer);
        EXPECT_EQ(launch->parameters, "/P /R /UPDATE /ARGS");
    }
}

// Matching is case-sensitive, so setup.EXE is not found, and bin/setup.exe is passed over because
// it lies below the top level. A file called ".exe" is all stem to `std::filesystem` and has an
// empty extension.
INSTANTIATE_TEST_SUITE_P(
    Table, ArchivePackages,
    ::testing::Values(
        ArchiveCase{
            "msi_beside_readme", {{"setup.msi", "msi"}, {"readme.txt", "read me"}}, "setup.msi"},
        ArchiveCase{"exe", {{"setup.exe", "MZ"}, {"docs/manual.txt", "manual"}}, "setup.exe"},
        ArchiveCase{"readme_only", {{"readme.txt", "read me"}}, std::nullopt},
        ArchiveCase{"extension_in_capitals", {{"setup.EXE", "MZ"}}, std::nullopt},
        ArchiveCase{"installer_in_subfolder", {{"bin/setup.exe", "MZ"}}, std::nullopt},
        ArchiveCase{"dot_file_has_no_extension", {{".exe", "MZ"}}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Installation, DamagedArchiveGivesTheReadersError) {
    // Scrambled bytes compress poorly, so the entry's data reaches well past offset 300; 4000
    // equal bytes would shrink to a few. For i = 1 the product shifted right by 11 is 1296111,
    // whose low byte is 0xEF.
    std::string noise(4000, '\0');
    for (std::size_t i = 0; i < noise.size(); ++i)
        noise[i] = static_cast<char>((i * 2654435761u) >> 11);
    auto package = zip_of({{"setup.exe", noise}});
    package[300] ^= 0x20; // inside the entry's compressed data
    const auto launch = prepare_installer_launch(update_, package);
    ASSERT_FALSE(launch);
    EXPECT_EQ(launch.error().kind, UpdateError::Kind::archive);
    // The wording belongs to the archive library, so the test asks only that there is some.
    EXPECT_FALSE(launch.error().text.empty());
}

struct AttackCase {
    friend void PrintTo(const AttackCase& c, std::ostream* os) { *os << '"' << c.name << '"'; }
    std::string_view name;
    std::vector<std::string> entries; // for make_zip.py; OUTSIDE and PROBE are replaced
    // The refusal's text, OUTSIDE and WORK (the work folder) replaced; none
    // when the archive is unpacked. Our own check refuses first wherever it
    // can; the writer's secure options are the second layer.
    std::optional<std::string> error;
};

class ArchiveAttacks : public Installation, public ::testing::WithParamInterface<AttackCase> {
  protected:
    // Replaces every occurrence in a copy of `text`. The search restarts at the beginning each
    // time, so `value` must not contain the placeholder or the loop would not end; the real folder
    // name is in lower case, unlike OUTSIDE.
    std::string placed(std::string text, std::string_view placeholder,
                       const std::string& value) const {
        for (std::size_t at; (at = text.find(placeholder)) != std::string::npos;)
            text.replace(at, placeholder.size(), value);
        return text;
    }
};

TEST_P(ArchiveAttacks, NothingLandsOutsideTheWorkFolder) {
    if (GetParam().name == "link_inside_then_file_through_it" && test::under_wine())
        GTEST_SKIP() << "Wine makes no link for a link entry, so the writer has no link to "
                        "refuse to write through";
    // /tmp is shared with other programs and earlier runs, so a random name ensures that a file
    // found there later came from this archive.
    const std::string probe = "quorvan-probe-" + std::to_string(std::random_device()());
    // The archive names the outside folder as the host does: "/..." is as
    // absolute a name on Windows, and "Z:" would not survive make_zip.py.
    const std::string outside_name = test::host_path(outside());
    std::vector<std::string> descriptions;
    for (const std::string& description : GetParam().entries)
        descriptions.push_back(
            placed(placed(description, "OUTSIDE", outside_name), "PROBE", probe));
    const auto launch = prepare_installer_launch(update_, hostile_zip(descriptions));

    if (const auto& error = GetParam().error) {
        ASSERT_FALSE(launch);
        EXPECT_EQ(launch.error().kind, UpdateError::Kind::archive);
        // The work folder the text names is gone with what was unpacked.
        const std::string expected = placed(*error, "OUTSIDE", outside_name);
        // The refusal names the work folder by its resolved path, so a temporary folder reached
        // through a link has to be resolved here too. The six X's only reserve the length of the
        // random suffix.
        const std::string work =
            (fs::canonical(temp()) / "Quorvan-1.2.0-updater-").string() + "XXXXXX";
        std::string text = launch.error().text;
        // Searches for the part before the suffix, then replaces the suffix as well:
        // ".../Quorvan-1.2.0-updater-Ab12Cd/current/evil" becomes "WORK/current/evil".
        if (const auto at = text.find(work.substr(0, work.size() - 6)); at != std::string::npos)
            text.replace(at, work.size(), "WORK");
        EXPECT_EQ(text, expected);
        EXPECT_TRUE(entries(temp()).empty()) << "the work folder was left behind";
    } else {
        EXPECT_TRUE(launch) << launch.error().text;
        EXPECT_EQ(entries(temp()).size(), 1u); // the work folder alone
    }
    // These checks hold for refused and unpacked archives alike.
    EXPECT_TRUE(entries(outside()).empty());
    EXPECT_FALSE(fs::exists(fs::path("/tmp") / probe));
    // This is where "../evil" would land, since the work folder sits directly in the temporary
    // folder.
    EXPECT_FALSE(fs::exists(temp() / "evil"));
}

// The names resolve to real places in the test's tree: "a/b/../../../evil" goes two levels down
// and three up, and "../../../outside" read from WORK/sub arrives at the outside folder. For a
// link leading out, the error names the link and not the file after it, so the refusal comes
// before anything is written through it. The last row shows that links as such are allowed.
INSTANTIATE_TEST_SUITE_P(
    Table, ArchiveAttacks,
    ::testing::Values(
        AttackCase{"parent_folder",
                   {"file:setup.exe:MZ", "file:../evil:x"},
                   R"(archive entry "../evil" would be unpacked outside the folder)"},
        AttackCase{"parent_folder_further_in",
                   {"file:a/b/../../../evil:x"},
                   R"(archive entry "a/b/../../../evil" would be unpacked outside the folder)"},
        AttackCase{"absolute_name",
                   {"file:OUTSIDE/evil:x"},
                   R"(archive entry "OUTSIDE/evil" would be unpacked outside the folder)"},
        AttackCase{"link_to_tmp_then_file_through_it",
                   {"link:link:/tmp", "file:link/PROBE:x", "file:setup.exe:MZ"},
                   R"(archive entry "link" would be unpacked outside the folder)"},
        AttackCase{"relative_link_out_then_file_through_it",
                   {"link:sub/link:../../../outside", "file:sub/link/evil:x"},
                   R"(archive entry "sub/link" would be unpacked outside the folder)"},
        AttackCase{"link_pointing_out_alone",
                   {"file:setup.exe:MZ", "link:escape:../evil"},
                   R"(archive entry "escape" would be unpacked outside the folder)"},
        // A link that stays inside passes our check; writing through it is
        // what the writer's secure options refuse.
        AttackCase{"link_inside_then_file_through_it",
                   {"file:docs/readme.txt:x", "link:current:docs", "file:current/evil:x",
                    "file:setup.exe:MZ"},
                   "Cannot extract through symlink WORK/current/evil"},
        AttackCase{"link_inside_is_kept",
                   {"file:docs/readme.txt:x", "link:current:docs", "file:setup.exe:MZ"},
                   std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// The file must be created exclusively: an existing one is reported with EEXIST (17) and keeps its
// content, rather than being truncated or replaced.
TEST(InstallerFile, NeverWrittenOverAnExistingFile) {
    test::TempFolder folder;
    const auto path = folder.path() / "installer.exe";
    test::write_text(path, "theirs");
    const auto written = write_new_file(path, bytes_of("MZ ours"));
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().kind, UpdateError::Kind::file_system);
    EXPECT_EQ(written.error().text, "File exists (os error 17)");
    EXPECT_EQ(test::read_text(path), "theirs");
}

#ifndef _WIN32
TEST(InstallerFile, RemovedAgainWhenWritingFails) {
    test::TempFolder folder;
    const auto path = folder.path() / "installer.exe";
    // A file size limit makes the write fail part-way, in a child process so
    // the limit does not stay with the test.
    const auto write_beyond_limit = [&] {
        // By default this signal kills a process that exceeds its file size limit. Ignored, it
        // lets the write fail with EFBIG (27), so the code under test gets to handle the error.
        std::signal(SIGXFSZ, SIG_IGN);
        // The 64 KiB written below exceed this 4096-byte limit, so the file can be started but not
        // finished.
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const auto written = write_new_file(path, std::vector<std::uint8_t>(64 * 1024, 'x'));
        // Looked up in the child, straight after the failed write, and reported as 1 or 0 after
        // the bar.
        const bool removed = !fs::exists(path);
        std::fprintf(stderr, "%s|%d\n", written ? "written" : written.error().text.c_str(),
                     removed);
        // `_Exit` does not flush stdio buffers, and it also skips destructors and exit handlers
        // that belong to the parent's test run.
        std::fflush(stderr);
        std::_Exit(0);
    };
    // The pattern is a regular expression matched against the child's stderr, hence the escaped
    // parentheses and bar. Status 0 shows that the child reached its end instead of being killed
    // by the signal.
    EXPECT_EXIT(write_beyond_limit(), ::testing::ExitedWithCode(0),
                R"(File too large \(os error 27\)\|1)");
}
#endif

} // namespace
} // namespace quorvan::updater
