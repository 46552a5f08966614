#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

namespace quorvan::release {

// A file written under a temporary name beside its final one and renamed into
// place by commit(), so a failure anywhere before leaves nothing behind. An
// uncommitted file is removed when its StagedFile goes.
class StagedFile {
  public:
    static std::expected<StagedFile, std::string> create(std::filesystem::path final_path);

    StagedFile(StagedFile&& other) noexcept;
    StagedFile& operator=(StagedFile&&) = delete;
    StagedFile(const StagedFile&) = delete;
    StagedFile& operator=(const StagedFile&) = delete;
    ~StagedFile();

    std::expected<void, std::string> write(std::span<const std::uint8_t> bytes);
    std::expected<void, std::string> write(std::string_view text) {
        return write({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    }
    // Flushes the bytes to disk and closes the file; then commit() renames it.
    std::expected<void, std::string> finish();
    std::expected<void, std::string> commit();

    const std::filesystem::path& final_path() const { return final_path_; }
    const std::filesystem::path& temporary_path() const { return temporary_path_; }

  private:
    StagedFile(std::filesystem::path final_path, std::filesystem::path temporary_path, int fd);

    std::filesystem::path final_path_;
    std::filesystem::path temporary_path_;
    int fd_ = -1;
    bool committed_ = false;
};

} // namespace quorvan::release
