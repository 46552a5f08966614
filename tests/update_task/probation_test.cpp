// The program's side of a probation: how it knows it is on one, and the note
// a watcher leaves when it rolled a version back.
#include "support/test_environment.hpp"
#include "updater/probation.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace quorvan::updater {
namespace {

namespace fs = std::filesystem;

// Each test lays out files in a fresh folder of its own, then asks `on_probation` or
// `take_rollback_note` what they mean. The disk holds all the state: a file with the program's
// name under `previous` marks a probation, and taking the `rolled-back` note also deletes it.
class ProbationFiles : public testing::Test {
  protected:
    void SetUp() override { folder_ = test::make_unique_folder(testing::TempDir(), "probation_"); }
    void TearDown() override { fs::remove_all(folder_); }

    void write(const fs::path& path, const std::string& text) {
        fs::create_directories(path.parent_path());
        // Binary mode keeps "\n" and "\r\n" as given, where Windows text mode would rewrite them.
        // The temporary stream closes at the end of the statement, so the file is complete before
        // it is read.
        std::ofstream(path, std::ios::binary) << text;
    }

    fs::path folder_;
};

TEST_F(ProbationFiles, OnProbationWhileThePreviousProgramWaitsBesideIt) {
    const fs::path program = folder_ / "quorvan.exe";
    write(program, "new");
    EXPECT_FALSE(on_probation(program));
    fs::create_directories(folder_ / "previous" / "quorvan.exe");
    EXPECT_FALSE(on_probation(program)) << "a folder is no program";
    // The folder must go first, since a file cannot be created under its name.
    fs::remove(folder_ / "previous" / "quorvan.exe");
    write(folder_ / "previous" / "quorvan.exe", "old");
    EXPECT_TRUE(on_probation(program));
}

TEST_F(ProbationFiles, RollbackNoteIsReadOnceWhateverItsLineEnds) {
    // A reader that split at "\n" alone would return "1.2.0\r" as the version.
    write(folder_ / "rolled-back",
          "1.2.0\r\n1.1.3\r\nit ended with exit code 0xC0000005 before it proved healthy\r\n");
    const auto note = take_rollback_note(folder_);
    ASSERT_TRUE(note);
    EXPECT_EQ(note->version, "1.2.0");
    EXPECT_EQ(note->previous_version, "1.1.3");
    EXPECT_EQ(note->why, "it ended with exit code 0xC0000005 before it proved healthy");
    EXPECT_FALSE(fs::exists(folder_ / "rolled-back"));
    EXPECT_FALSE(take_rollback_note(folder_));
}

TEST_F(ProbationFiles, RollbackNoteWithoutAVersionSaysNothing) {
    // Only the version line is empty, so that alone makes the note count as none.
    write(folder_ / "rolled-back", "\n1.1.3\nwhy\n");
    EXPECT_FALSE(take_rollback_note(folder_));
    EXPECT_FALSE(fs::exists(folder_ / "rolled-back")) << "a note that says nothing stays";
}

} // namespace
} // namespace quorvan::updater
