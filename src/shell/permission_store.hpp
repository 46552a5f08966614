#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvan::shell {

// What a site may ask the user for.
enum class PermissionKind { notifications, camera, microphone, screen, location, clipboard };

// The user's answers to sites' permission requests, one per site and kind,
// kept in a text file of the profile so that each is asked once and survives
// restarts. Each line is "<kind> <allow|block> <origin>" (LF or CRLF); lines
// that do not read as that are ignored. Main thread only; other running
// copies of the program may share the file.
class PermissionStore {
  public:
    // Reads the file if there is one; an empty path keeps answers in memory.
    explicit PermissionStore(std::filesystem::path file);

    std::optional<bool> allowed(std::string_view origin, PermissionKind kind) const;

    // Records the answer into the answers the file holds now, so those another
    // copy of the program wrote since are kept (and seen from then on), and
    // rewrites it through a temporary file of its own, synced, and a rename: a
    // crash leaves the old answers or the new ones. The answer holds for this
    // run even if the file cannot be written.
    std::expected<void, std::string> remember(std::string_view origin, PermissionKind kind,
                                              bool allow);

    // The sites with this answer for this kind.
    std::vector<std::string> origins(PermissionKind kind, bool allow) const;

  private:
    struct Answer {
        std::string origin;
        PermissionKind kind;
        bool allow;
    };
    // The answers in `file`; nothing if it cannot be read.
    static std::optional<std::vector<Answer>> read(const std::filesystem::path& file);
    std::expected<void, std::string> save(int folder) const;

    std::filesystem::path file_;
    std::vector<Answer> answers_;
};

} // namespace quorvan::shell
