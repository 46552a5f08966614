#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <span>
#include <string>

namespace quorvan::release {

// Installers run to hundreds of MiB; every pass over one goes through a buffer
// of this size rather than holding the file.
inline constexpr std::size_t file_chunk_size = 256 * 1024;

// Hands the file's bytes to `take` in order, one bounded chunk at a time.
std::expected<void, std::string>
for_each_file_chunk(const std::filesystem::path& file,
                    const std::function<void(std::span<const std::uint8_t>)>& take);

// Reads a small file whole (a key, notes, an existing answer).
std::expected<std::string, std::string> read_small_file(const std::filesystem::path& file);

} // namespace quorvan::release
