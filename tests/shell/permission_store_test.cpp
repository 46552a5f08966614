/*
 * Checks that permission answers are kept in a text file, one line per answer as kind, allow or
 * block, and site, and that they read back the same. The fixture gives each test a fresh folder; a
 * test either lets the store create the file or writes one by hand before the store opens it,
 * since that is when it is read. Exact file contents are compared, so the order of lines and their
 * endings are part of what is fixed here. Damaged lines, leftover temporaries, two stores on one
 * file and a path that can't be written are covered too.
 */
#include "shell/permission_store.hpp"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>

namespace quorvan::shell {
namespace {

// The profile folder is not created here, so the first remember has to make it. Tests that write
// the file by hand create the folder themselves first.
class PermissionStoreFile : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp replaces the six X characters in place, so it needs a writable string that ends
        // in them.
        std::string pattern = (std::filesystem::temp_directory_path() / "quorvan-perm-XXXXXX");
        dir_ = mkdtemp(pattern.data());
        file_ = dir_ / "profile" / "permissions";
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Binary mode keeps every byte, so a stray carriage return would show up in a comparison. A
    // file that can't be opened reads as an empty string.
    std::string contents() const {
        std::ifstream in(file_, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    // The names in the profile folder, sorted.
    std::vector<std::string> folder() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(file_.parent_path()))
            names.push_back(entry.path().filename().string());
        // Directory iteration has no set order, so the names are sorted before tests compare them
        // with a list.
        std::sort(names.begin(), names.end());
        return names;
    }

    std::filesystem::path dir_;
    std::filesystem::path file_;
};

TEST_F(PermissionStoreFile, AnswersSurviveAReopenPerSiteAndKind) {
    {
        // This store is gone before the file is opened again, so what the second store knows can
        // only have come from the file.
        PermissionStore store(file_);
        EXPECT_EQ(store.allowed("https://a.example", PermissionKind::camera), std::nullopt);
        ASSERT_TRUE(store.remember("https://a.example", PermissionKind::camera, true));
        ASSERT_TRUE(store.remember("https://a.example", PermissionKind::microphone, false));
        ASSERT_TRUE(store.remember("https://b.example:8443", PermissionKind::notifications, true));
        // A second answer replaces the first.
        ASSERT_TRUE(store.remember("https://a.example", PermissionKind::camera, false));
    }
    // A replaced answer moves to the end: the camera was answered first, as allow, but its one
    // remaining line is the last and says block.
    EXPECT_EQ(contents(), "microphone block https://a.example\n"
                          "notifications allow https://b.example:8443\n"
                          "camera block https://a.example\n");
    PermissionStore reopened(file_);
    EXPECT_EQ(reopened.allowed("https://a.example", PermissionKind::camera), false);
    EXPECT_EQ(reopened.allowed("https://a.example", PermissionKind::microphone), false);
    EXPECT_EQ(reopened.allowed("https://a.example", PermissionKind::notifications), std::nullopt);
    EXPECT_EQ(reopened.allowed("https://b.example", PermissionKind::notifications), std::nullopt);
    EXPECT_EQ(reopened.origins(PermissionKind::notifications, true),
              std::vector<std::string>{"https://b.example:8443"});
    EXPECT_TRUE(reopened.origins(PermissionKind::notifications, false).empty());
    EXPECT_EQ(folder(), std::vector<std::string>{"permissions"}) << "a temporary was left";
}

// Two copies of the program running on one profile each answer a site: the
// file keeps both answers, and each copy sees the other's once it writes.
TEST_F(PermissionStoreFile, TwoStoresOnOneFileKeepEachOthersAnswers) {
    // Both stores open before anything is written, so neither can have read the other's answers at
    // the start. They can only pick them up while writing.
    PermissionStore first(file_);
    PermissionStore second(file_);
    ASSERT_TRUE(first.remember("https://a.example", PermissionKind::camera, true));
    ASSERT_TRUE(second.remember("https://b.example", PermissionKind::location, false));
    // The same site and kind answered anew by the other copy: the later wins.
    ASSERT_TRUE(second.remember("https://a.example", PermissionKind::microphone, true));
    ASSERT_TRUE(first.remember("https://a.example", PermissionKind::microphone, false));

    // The second store had allowed the microphone for a.example. The first store's later block
    // replaces that line instead of adding another, so each write must start from what the file
    // holds now, not from what the store read when it opened.
    EXPECT_EQ(contents(), "camera allow https://a.example\n"
                          "location block https://b.example\n"
                          "microphone block https://a.example\n");
    // Each store made a write after the other's answer had reached the file: the first with its
    // microphone block, the second with its location block.
    EXPECT_EQ(first.allowed("https://b.example", PermissionKind::location), false);
    EXPECT_EQ(second.allowed("https://a.example", PermissionKind::camera), true);
    PermissionStore reopened(file_);
    EXPECT_EQ(reopened.allowed("https://a.example", PermissionKind::camera), true);
    EXPECT_EQ(reopened.allowed("https://b.example", PermissionKind::location), false);
    EXPECT_EQ(reopened.allowed("https://a.example", PermissionKind::microphone), false);
    EXPECT_EQ(folder(), std::vector<std::string>{"permissions"});
}

TEST_F(PermissionStoreFile, ACrlfFileReadsFullyAndIsRewrittenWithLf) {
    std::filesystem::create_directories(file_.parent_path());
    // Binary mode writes the line endings as given. The last line ends in a carriage return with
    // no newline, which must be dropped as well or the site would be read with the extra character
    // on its end.
    std::ofstream(file_, std::ios::binary) << "camera allow https://a.example\r\n"
                                              "location block https://b.example:8443\r\n"
                                              "clipboard allow https://c.example\r\n"
                                              "notifications allow https://d.example\r";
    PermissionStore store(file_);
    EXPECT_EQ(store.allowed("https://a.example", PermissionKind::camera), true);
    EXPECT_EQ(store.allowed("https://b.example:8443", PermissionKind::location), false);
    EXPECT_EQ(store.allowed("https://c.example", PermissionKind::clipboard), true);
    EXPECT_EQ(store.origins(PermissionKind::notifications, true),
              std::vector<std::string>{"https://d.example"});

    ASSERT_TRUE(store.remember("https://a.example", PermissionKind::camera, false));
    // One changed answer rewrites the whole file, so lines that were not touched lose their
    // carriage returns too.
    EXPECT_EQ(contents(), "location block https://b.example:8443\n"
                          "clipboard allow https://c.example\n"
                          "notifications allow https://d.example\n"
                          "camera block https://a.example\n");
}

// What a crash while writing leaves behind, under the names older and newer
// versions of the program use, changes nothing: it is neither read nor in the
// way of the next write.
TEST_F(PermissionStoreFile, ALeftoverTemporaryBreaksNothing) {
    std::filesystem::create_directories(file_.parent_path());
    std::ofstream(file_) << "camera allow https://a.example\n";
    // A folder under this name would stop any writer that tried to open it as its temporary file.
    std::filesystem::create_directory(file_.string() + ".new");
    // These lines contradict the real file, so reading them would show: the camera would turn to
    // block, and a site that never got an answer would have one.
    std::ofstream(file_.string() + ".Ab12Cd") << "camera block https://a.example\n"
                                                 "location allow https://evil.example\n";
    PermissionStore store(file_);
    EXPECT_EQ(store.allowed("https://a.example", PermissionKind::camera), true);
    ASSERT_TRUE(store.remember("https://b.example", PermissionKind::location, true));
    EXPECT_EQ(contents(), "camera allow https://a.example\n"
                          "location allow https://b.example\n");
    EXPECT_EQ(store.allowed("https://evil.example", PermissionKind::location), std::nullopt);
    // The store leaves names it did not make alone, and its own write adds no further one.
    EXPECT_EQ(folder(),
              (std::vector<std::string>{"permissions", "permissions.Ab12Cd", "permissions.new"}));
}

TEST_F(PermissionStoreFile, LinesThatDoNotReadAsAnAnswerAreIgnored) {
    std::filesystem::create_directories(file_.parent_path());
    // In turn: a good line, a verdict that is neither allow nor block, an unknown kind, a missing
    // site, a site with a blank in it, an empty line, and two answers for the same site and kind.
    std::ofstream(file_) << "camera allow https://ok.example\n"
                            "camera maybe https://maybe.example\n"
                            "telepathy allow https://odd.example\n"
                            "location allow\n"
                            "location allow https://two words.example\n"
                            "\n"
                            "clipboard block https://ok.example\n"
                            "clipboard allow https://ok.example"; // last one wins, no newline
    PermissionStore store(file_);
    EXPECT_EQ(store.allowed("https://ok.example", PermissionKind::camera), true);
    EXPECT_EQ(store.allowed("https://ok.example", PermissionKind::clipboard), true);
    EXPECT_EQ(store.allowed("https://maybe.example", PermissionKind::camera), std::nullopt);
    // Asks for the part before the blank, which is what a reader that cut the line at each space
    // would have stored.
    EXPECT_EQ(store.allowed("https://two", PermissionKind::location), std::nullopt);
    EXPECT_TRUE(store.origins(PermissionKind::location, true).empty());
}

TEST_F(PermissionStoreFile, ASiteThatCannotBeWrittenIsRefusedAndAnUnwritableFileStillAnswers) {
    PermissionStore store(file_);
    // The newline would split this entry into two lines, and the second would read back as a
    // camera answer for a different site. The store has to refuse the whole answer, in memory as
    // well as on disk.
    EXPECT_FALSE(store.remember("https://a.example\ncamera allow https://evil.example",
                                PermissionKind::notifications, true));
    EXPECT_FALSE(store.remember("", PermissionKind::notifications, true));
    EXPECT_EQ(store.allowed("https://evil.example", PermissionKind::camera), std::nullopt);

    // The profile folder is a file: nothing can be written, the answer holds
    // for this run.
    std::ofstream(dir_ / "blocked") << "x";
    PermissionStore unwritable(dir_ / "blocked" / "permissions");
    // False here means the answer was not saved, not that it was dropped: the next line still
    // finds it.
    EXPECT_FALSE(unwritable.remember("https://a.example", PermissionKind::location, true));
    EXPECT_EQ(unwritable.allowed("https://a.example", PermissionKind::location), true);

    // With an empty path there is no file to write, so keeping the answer in memory counts as
    // success.
    PermissionStore in_memory{std::filesystem::path()};
    EXPECT_TRUE(in_memory.remember("https://a.example", PermissionKind::location, false));
    EXPECT_EQ(in_memory.allowed("https://a.example", PermissionKind::location), false);
}

} // namespace
} // namespace quorvan::shell
