/*
 * Reads files through POSIX calls in pieces of at most file_chunk_size and passes each piece to a
 * callback. The whole-file reader is built on the same loop and adds a size limit. System failures
 * come back as text with the path and the reason.
 */
#include "file_chunks.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace quorvan::release {
namespace {

// Larger than any key, notes or answer a maker writes by hand; a bigger file
// is the wrong file.
constexpr std::size_t small_file_limit = 16 * 1024 * 1024;

// Owns the descriptor and closes it on every way out, also when the callback throws. Two copies
// would close it twice, so copying is deleted.
class ReadOnlyFile {
  public:
    explicit ReadOnlyFile(const std::filesystem::path& file)
        : fd_(::open(file.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~ReadOnlyFile() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    int fd() const { return fd_; }

  private:
    int fd_;
};

std::string failure(std::string_view what, const std::filesystem::path& file, int error) {
    return std::string(what) + " " + file.string() + ": " + std::strerror(error);
}

} // namespace

std::expected<void, std::string>
for_each_file_chunk(const std::filesystem::path& file,
                    const std::function<void(std::span<const std::uint8_t>)>& take) {
    ReadOnlyFile in(file);
    if (in.fd() < 0)
        return std::unexpected(failure("cannot open", file, errno));
    std::vector<std::uint8_t> buffer(file_chunk_size);
    for (;;) {
        // May return fewer bytes than asked for before the end of the file; only 0 means the end.
        const ssize_t n = ::read(in.fd(), buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::unexpected(failure("cannot read", file, errno));
        if (n == 0)
            return {};
        // The span points into the reused buffer, so the callback must copy what it wants to keep.
        take(std::span(buffer.data(), static_cast<std::size_t>(n)));
    }
}

std::expected<std::string, std::string> read_small_file(const std::filesystem::path& file) {
    std::string text;
    bool too_large = false;
    // The callback cannot stop the reading, so too_large stays set and the text is dropped at the
    // end. Exactly 16 MiB still passes.
    auto read = for_each_file_chunk(file, [&](std::span<const std::uint8_t> chunk) {
        if (text.size() + chunk.size() > small_file_limit)
            too_large = true;
        else
            text.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
    });
    if (!read)
        return std::unexpected(read.error());
    if (too_large)
        return std::unexpected(file.string() + " is larger than " +
                               std::to_string(small_file_limit / (1024 * 1024)) + " MiB");
    return text;
}

} // namespace quorvan::release
