/*
 * Carries a file from a hidden temporary name to its final one. The expected order is create, any
 * number of writes, finish, then commit. The object owns both the descriptor and the temporary
 * name, and its destructor releases whichever of them it still holds.
 */
#include "staged_file.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace quorvan::release {
namespace {

// Takes the error number by value, so building the message cannot disturb errno before it is read.
std::string failure(std::string_view what, const std::filesystem::path& file, int error) {
    return std::string(what) + " " + file.string() + ": " + std::strerror(error);
}

} // namespace

std::expected<StagedFile, std::string> StagedFile::create(std::filesystem::path final_path) {
    // A dot name in the same folder: the rename stays on one file system, and
    // a static host does not list it meanwhile.
    std::string pattern = (final_path.parent_path() /
                           ("." + final_path.filename().string() + ".quorvan-release-XXXXXX"))
                              .string();
    // mkostemp replaces the X characters inside pattern, which then holds the real name. It
    // creates the file with mode 0600, widened below: a umask of 022 gives 0644.
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        return std::unexpected(failure("cannot create a file beside", final_path, errno));
    // Published files are read by the web server, whoever it runs as.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    return StagedFile(std::move(final_path), std::filesystem::path(pattern), fd);
}

StagedFile::StagedFile(std::filesystem::path final_path, std::filesystem::path temporary_path,
                       int fd)
    : final_path_(std::move(final_path)), temporary_path_(std::move(temporary_path)), fd_(fd) {}

// The source is left with descriptor -1 and marked committed, so its destructor neither closes nor
// unlinks what now belongs to the new object.
StagedFile::StagedFile(StagedFile&& other) noexcept
    : final_path_(std::move(other.final_path_)), temporary_path_(std::move(other.temporary_path_)),
      fd_(std::exchange(other.fd_, -1)), committed_(std::exchange(other.committed_, true)) {}

StagedFile::~StagedFile() {
    if (fd_ >= 0)
        ::close(fd_);
    if (!committed_)
        ::unlink(temporary_path_.c_str());
}

std::expected<void, std::string> StagedFile::write(std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::unexpected(failure("cannot write", temporary_path_, errno));
        // write() may accept fewer bytes than asked; the loop goes on with the rest.
        bytes = bytes.subspan(static_cast<std::size_t>(n));
    }
    return {};
}

std::expected<void, std::string> StagedFile::finish() {
    if (::fsync(fd_) != 0)
        return std::unexpected(failure("cannot flush", temporary_path_, errno));
    // Cleared before closing, so the destructor does not close the descriptor a second time even
    // when close() reports an error.
    const int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0)
        return std::unexpected(failure("cannot close", temporary_path_, errno));
    return {};
}

std::expected<void, std::string> StagedFile::commit() {
    // rename() replaces an existing file of that name in one step, so readers see either the old
    // file or the new one.
    if (::rename(temporary_path_.c_str(), final_path_.c_str()) != 0)
        return std::unexpected(failure("cannot rename into", final_path_, errno));
    // Set only after success; a failed rename leaves the temporary file to the destructor.
    committed_ = true;
    return {};
}

} // namespace quorvan::release
