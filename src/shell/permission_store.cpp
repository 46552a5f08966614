#include "shell/permission_store.hpp"

#include <array>
#include <fstream>
#include <system_error>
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

} // namespace

PermissionStore::PermissionStore(std::filesystem::path file) : file_(std::move(file)) {
    if (file_.empty())
        return;
    std::ifstream in(file_);
    std::string line;
    while (std::getline(in, line)) {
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
        std::erase_if(answers_,
                      [&](const Answer& a) { return a.origin == origin && a.kind == *kind; });
        answers_.push_back({std::move(origin), *kind, answer == "allow"});
    }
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
    std::erase_if(answers_, [&](const Answer& a) { return a.origin == origin && a.kind == kind; });
    answers_.push_back({std::string(origin), kind, allow});
    return save();
}

std::vector<std::string> PermissionStore::origins(PermissionKind kind, bool allow) const {
    std::vector<std::string> out;
    for (const Answer& a : answers_)
        if (a.kind == kind && a.allow == allow)
            out.push_back(a.origin);
    return out;
}

std::expected<void, std::string> PermissionStore::save() const {
    if (file_.empty())
        return {};
    std::error_code ec;
    std::filesystem::create_directories(file_.parent_path(), ec);
    std::filesystem::path temporary = file_;
    temporary += ".new";
    {
        std::ofstream out(temporary, std::ios::trunc);
        for (const Answer& a : answers_)
            out << name_of(a.kind) << ' ' << (a.allow ? "allow" : "block") << ' ' << a.origin
                << '\n';
        out.flush();
        if (!out)
            return std::unexpected("cannot write " + temporary.string());
    }
    std::filesystem::rename(temporary, file_, ec);
    if (ec)
        return std::unexpected("cannot replace " + file_.string() + ": " + ec.message());
    return {};
}

} // namespace quorvan::shell
