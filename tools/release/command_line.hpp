#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quorvan::release {

struct ReleaseOptions {
    std::filesystem::path installer;
    std::string version;
    std::string url;
    std::filesystem::path secret_key;
    std::optional<std::filesystem::path> public_key; // default: the secret key's, ".pub"
    std::optional<std::filesystem::path> notes;
    std::filesystem::path out_dir = ".";
    bool allow_same = false;
};

struct CommandLine {
    bool help = false;
    ReleaseOptions options;
};

// Options are "--name value" or "--name=value"; each may be given once.
std::expected<CommandLine, std::string> parse_command_line(std::span<const std::string_view> args);

std::string_view usage_text();

} // namespace quorvan::release
