#pragma once

#include "support/host_command.hpp"
#include "support/test_environment.hpp"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

namespace quorvan::test {

// A folder of its own under the build tree, removed with everything in it.
class TempFolder {
  public:
    // Absolute in the system's own form ("Z:\..." under Wine), as the paths
    // the program builds from it are.
    TempFolder()
        : path_(std::filesystem::absolute(
              make_unique_folder(QUORVAN_BINARY_DIR, "updater-install-"))) {}
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

inline std::string shell_quoted(std::string_view text) {
    std::string out = "'";
    for (char c : text) {
        if (c == '\'')
            out += "'\\''";
        else
            out += c;
    }
    return out + "'";
}

// Runs a tool of the host (see support/host_command.hpp); true when it exited
// with status 0. Paths in `argv` and `cwd` are host paths.
inline bool run(const std::vector<std::string>& argv, const std::filesystem::path& cwd = {}) {
    const auto ran = run_host_command(argv, {.cwd = cwd.empty() ? "" : host_path(cwd)});
    if (ran.status != 0)
        ADD_FAILURE() << argv.at(0) << " ended with " << ran.status << ": " << ran.err;
    return ran.status == 0;
}

inline std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
    const std::string text = read_text(path);
    return {text.begin(), text.end()};
}

inline void write_text(const std::filesystem::path& path, std::string_view text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

inline std::vector<std::uint8_t> bytes_of(std::string_view text) {
    return {text.begin(), text.end()};
}

} // namespace quorvan::test
