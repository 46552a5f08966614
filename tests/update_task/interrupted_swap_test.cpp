// The next start after an installer was ended in the middle of its swap: the
// files beside the program are made one whole version again.
#include "support/test_environment.hpp"
#include "updater/interrupted_swap.hpp"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <string>

namespace quorvan::updater {
namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>; // name -> content

// The swap in the installer's order: each file copied to .old, then .new
// moved over it; the program last. `done` steps of it have happened.
Files swap_ended_after(int done) {
    Files files = {{"WebView2Loader.dll", "old"}, {"uninstall.exe", "old"},
                   {"quorvan.exe", "old"},        {"WebView2Loader.dll.new", "new"},
                   {"uninstall.exe.new", "new"},  {"quorvan.exe.new", "new"}};
    int step = 0;
    for (const char* name : {"WebView2Loader.dll", "uninstall.exe", "quorvan.exe"}) {
        if (step++ == done)
            return files;
        files[std::string(name) + ".old"] = files[name];
        if (step++ == done)
            return files;
        files[name] = "new";
        files.erase(std::string(name) + ".new");
    }
    return files;
}

struct SwapCase {
    int steps_done;
    const char* version_left; // "old" or "new"
};

class InterruptedSwap : public testing::TestWithParam<SwapCase> {
  protected:
    void SetUp() override { folder_ = test::make_unique_folder(testing::TempDir(), "swap_"); }
    void TearDown() override { fs::remove_all(folder_); }

    Files files_in_the_folder() const {
        Files found;
        for (const auto& entry : fs::directory_iterator(folder_)) {
            std::ifstream in(entry.path(), std::ios::binary);
            found[entry.path().filename().string()] = {std::istreambuf_iterator<char>(in), {}};
        }
        return found;
    }

    fs::path folder_;
};

TEST_P(InterruptedSwap, NextStartLeavesOneWholeVersion) {
    for (const auto& [name, content] : swap_ended_after(GetParam().steps_done))
        std::ofstream(folder_ / name, std::ios::binary) << content;
    finish_interrupted_swap(folder_ / "quorvan.exe");
    const std::string v = GetParam().version_left;
    EXPECT_EQ(files_in_the_folder(),
              (Files{{"WebView2Loader.dll", v}, {"uninstall.exe", v}, {"quorvan.exe", v}}));
}

// Step 6 replaces the program: from then on the new version stands.
INSTANTIATE_TEST_SUITE_P(EachStep, InterruptedSwap,
                         testing::Values(SwapCase{0, "old"}, SwapCase{1, "old"}, SwapCase{2, "old"},
                                         SwapCase{3, "old"}, SwapCase{4, "old"}, SwapCase{5, "old"},
                                         SwapCase{6, "new"}),
                         [](const auto& info) {
                             return "AfterStep" + std::to_string(info.param.steps_done);
                         });

TEST(InterruptedSwapUntouched, WholeInstallIsLeftAlone) {
    const fs::path folder = test::make_unique_folder(testing::TempDir(), "swap_");
    for (const char* name : {"WebView2Loader.dll", "uninstall.exe", "quorvan.exe", "notes.txt"})
        std::ofstream(folder / name) << name;
    finish_interrupted_swap(folder / "quorvan.exe");
    int count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator(folder))
        ++count;
    EXPECT_EQ(count, 4);
    fs::remove_all(folder);
}

} // namespace
} // namespace quorvan::updater
