#include "shell/permission_store.hpp"

#include <array>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <sys/file.h>
#include <system_error>
#include <unistd.h>
#include <utility>

namespace quorvan::shell {
namespace {

constexpr std::array<std::pair<PermissionKind, std::string_view>, 6> kind_names{{
    {PermissionKind::notifications, "notifications"},
    {PermissionKind::camera, "camera"},
    {PermissionKind::microphone, "microphone"},
    {PermissionKind::screen, "screen"},
    {PermissionKind::location, "location"},
    {PermissionKind::clipboard, "clipboard"},
}};

std::string_view name_of(PermissionKind kind) {
    for (const auto& [k, name] : kind_names)
        if (k == kind)
            return name;
    return "";
}

std::optional<PermissionKind> kind_named(std::string_view name) {
    for (const auto& [k, n] : kind_names)
        if (n == name)
            return k;
    return std::nullopt;
}

// An origin as it is written: printable ASCII without spaces.
bool is_plain_origin(std::string_view origin) {
    if (origin.empty())
        return false;
    for (char c : origin)
        if (c <= ' ' || c > '~')
            return false;
    return true;
}

std::string system_error_text() {
    return std::strerror(errno);
}

// Holds the profile folder locked while one copy of the program reads,
// merges and rewrites the file, so two copies answering at the same moment
// do not each write the file without the other's answer. Without the lock
// (a file system that has none) the merge still narrows that to a moment.
class FolderLock {
  public:
    explicit FolderLock(const std::filesystem::path& folder)
        : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
        if (fd_ >= 0)
            while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
            }
    }
    ~FolderLock() {
        if (fd_ >= 0)
            ::close(fd_); // lets the lock go
    }
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    int fd() const { return fd_; }

  private:
    int fd_;
};

bool write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

} // namespace

PermissionStore::PermissionStore(std::filesystem::path file) : file_(std::move(file)) {
    if (file_.empty())
        return;
    if (auto on_disk = read(file_))
        answers_ = std::move(*on_disk);
}

std::optional<std::vector<PermissionStore::Answer>>
PermissionStore::read(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in)
        return std::nullopt;
    std::vector<Answer> answers;
    std::string line;
    while (std::getline(in, line)) {
        // A file edited on Windows, or copied through it, ends its lines in CRLF.
        if (line.ends_with('\r'))
            line.pop_back();
        std::size_t first = line.find(' ');
        std::size_t second = first == std::string::npos ? first : line.find(' ', first + 1);
        if (second == std::string::npos)
            continue;
        auto kind = kind_named(std::string_view(line).substr(0, first));
        std::string_view answer = std::string_view(line).substr(first + 1, second - first - 1);
        std::string origin = line.substr(second + 1);
        if (!kind || (answer != "allow" && answer != "block") || !is_plain_origin(origin))
            continue;
        // A later line for the same site and kind wins, as remember() would.
        std::erase_if(answers,
                      [&](const Answer& a) { return a.origin == origin && a.kind == *kind; });
        answers.push_back({std::move(origin), *kind, answer == "allow"});
    }
    return answers;
}

std::optional<bool> PermissionStore::allowed(std::string_view origin, PermissionKind kind) const {
    for (const Answer& a : answers_)
        if (a.origin == origin && a.kind == kind)
            return a.allow;
    return std::nullopt;
}

std::expected<void, std::string> PermissionStore::remember(std::string_view origin,
                                                           PermissionKind kind, bool allow) {
    if (!is_plain_origin(origin))
        return std::unexpected("not a site: " + std::string(origin));
    auto record = [&] {
        std::erase_if(answers_,
                      [&](const Answer& a) { return a.origin == origin && a.kind == kind; });
        answers_.push_back({std::string(origin), kind, allow});
    };
    if (file_.empty()) {
        record();
        return {};
    }
    std::error_code ec;
    std::filesystem::create_directories(file_.parent_path(), ec);
    FolderLock lock(file_.parent_path());
    // Another copy of the program may have answered since this one read the
    // file; its answers are kept. A file that is gone leaves this run's.
    if (auto on_disk = read(file_))
        answers_ = std::move(*on_disk);
    record();
    return save(lock.fd());
}

std::vector<std::string> PermissionStore::origins(PermissionKind kind, bool allow) const {
    std::vector<std::string> out;
    for (const Answer& a : answers_)
        if (a.kind == kind && a.allow == allow)
            out.push_back(a.origin);
    return out;
}

std::expected<void, std::string> PermissionStore::save(int folder) const {
    std::string text;
    for (const Answer& a : answers_) {
        text += name_of(a.kind);
        text += a.allow ? " allow " : " block ";
        text += a.origin;
        text += '\n';
    }
    // A name of its own, made with O_EXCL, in the file's folder so that the
    // rename stays on one file system: two copies of the program never write
    // into the same temporary, and a leftover one is simply not reused.
    std::string temporary = file_.string() + ".XXXXXX";
    int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0)
        return std::unexpected("cannot create a file beside " + file_.string() + ": " +
                               system_error_text());
    // The data reaches the disk before the rename does, or a crash could leave
    // the new name on an empty file.
    bool written = write_all(fd, text) && ::fsync(fd) == 0;
    std::string error = written ? "" : system_error_text();
    if (::close(fd) != 0 && written) {
        written = false;
        error = system_error_text();
    }
    if (!written) {
        ::unlink(temporary.c_str());
        return std::unexpected("cannot write " + temporary + ": " + error);
    }
    if (::rename(temporary.c_str(), file_.c_str()) != 0) {
        error = system_error_text();
        ::unlink(temporary.c_str());
        return std::unexpected("cannot replace " + file_.string() + ": " + error);
    }
    if (folder >= 0)
        ::fsync(folder); // the rename itself
    return {};
}

} // namespace quorvan::shell
