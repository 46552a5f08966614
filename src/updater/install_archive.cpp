#include "updater/install_archive.hpp"

#include "text/utf8_path.hpp"
#include "updater/install_work_folder.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <cctype>
#include <memory>
#include <string>
#include <string_view>

namespace quorvan::updater {
namespace {

struct ReaderDeleter {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct WriterDeleter {
    void operator()(archive* a) const { archive_write_free(a); }
};

UpdateError archive_error(archive* a) {
    const char* text = archive_error_string(a);
    return make_error(UpdateError::Kind::archive, text ? text : "unknown archive error");
}

UpdateError outside_error(std::string_view name) {
    return make_error(UpdateError::Kind::archive, "archive entry \"" + std::string(name) +
                                                      "\" would be unpacked outside the folder");
}

bool is_separator(char c) {
    return c == '/' || c == '\\';
}

// Calls `visit` with each component of a relative name, until it returns false.
template <typename Visit> bool each_component(std::string_view name, Visit visit) {
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = start;
        while (end < name.size() && !is_separator(name[end]))
            ++end;
        const std::string_view part = name.substr(start, end - start);
        if (!part.empty() && part != "." && !visit(part))
            return false;
        start = end + 1;
    }
    return true;
}

bool is_absolute_name(std::string_view name) {
    return (!name.empty() && is_separator(name.front())) ||
           (name.size() >= 2 && name[1] == ':' &&
            std::isalpha(static_cast<unsigned char>(name[0])));
}

bool has_parent_component(std::string_view name) {
    return !each_component(name, [](std::string_view part) { return part != ".."; });
}

// Whether a link's target, seen from the folder the link lies in, stays below
// the work folder.
bool link_stays_inside(std::string_view link_name, std::string_view target) {
    if (target.empty() || is_absolute_name(target))
        return false;
    int depth = 0;
    const std::size_t slash = link_name.find_last_of("/\\");
    if (slash != std::string_view::npos)
        each_component(link_name.substr(0, slash), [&](std::string_view) { return ++depth, true; });
    return each_component(target, [&](std::string_view part) {
        depth += part == ".." ? -1 : 1;
        return depth >= 0;
    });
}

// The entry's name as UTF-8 where the archive says how to read it, else as
// the archive holds it.
std::string_view entry_name(archive_entry* entry) {
    const char* name = archive_entry_pathname_utf8(entry);
    if (!name)
        name = archive_entry_pathname(entry);
    return name ? name : "";
}

// Windows names files in UTF-16: the wide form reaches the system unchanged.
[[maybe_unused]] void copy_output_path(archive_entry* entry, const char* path) {
    archive_entry_copy_pathname(entry, path);
}
[[maybe_unused]] void copy_output_path(archive_entry* entry, const wchar_t* path) {
    archive_entry_copy_pathname_w(entry, path);
}

std::expected<void, UpdateError> check_entry(archive_entry* entry) {
    const std::string_view name = entry_name(entry);
    if (name.empty() || is_absolute_name(name) || has_parent_component(name) ||
        archive_entry_hardlink(entry) != nullptr)
        return std::unexpected(outside_error(name));

    switch (archive_entry_filetype(entry)) {
    case AE_IFREG:
    case AE_IFDIR:
        return {};
    case AE_IFLNK: {
        const char* target = archive_entry_symlink(entry);
        if (!link_stays_inside(name, target ? target : ""))
            return std::unexpected(outside_error(name));
        return {};
    }
    default:
        return std::unexpected(make_error(UpdateError::Kind::archive,
                                          "archive entry \"" + std::string(name) +
                                              "\" is neither a file, a folder nor a link"));
    }
}

std::expected<void, UpdateError> copy_entry_data(archive* reader, archive* writer) {
    for (;;) {
        const void* block = nullptr;
        std::size_t size = 0;
        la_int64_t offset = 0;
        // A warning about the data is a checksum that does not match: the
        // installer would be damaged.
        const int r = archive_read_data_block(reader, &block, &size, &offset);
        if (r == ARCHIVE_EOF)
            return {};
        if (r != ARCHIVE_OK)
            return std::unexpected(archive_error(reader));
        if (archive_write_data_block(writer, block, size, offset) != ARCHIVE_OK)
            return std::unexpected(archive_error(writer));
    }
}

} // namespace

std::expected<void, UpdateError> unpack_zip_archive(std::span<const std::uint8_t> bytes,
                                                    const std::filesystem::path& folder) {
    // Entries are written under the folder's real path: the writer resolves
    // relative names against the working directory, which is the whole
    // process's and must not be changed here. With no link left in that
    // prefix, the writer's link check covers exactly what the archive adds.
    std::error_code fs_error;
    const auto root = std::filesystem::canonical(folder, fs_error);
    if (fs_error)
        return std::unexpected(file_system_error(fs_error));

    std::unique_ptr<archive, ReaderDeleter> reader(archive_read_new());
    std::unique_ptr<archive, WriterDeleter> writer(archive_write_disk_new());
    if (!reader || !writer)
        return std::unexpected(make_error(UpdateError::Kind::archive, "out of memory"));
    archive_read_support_format_zip(reader.get());
    // Absolute names are refused by check_entry, before the prefix is added.
    archive_write_disk_set_options(writer.get(), ARCHIVE_EXTRACT_SECURE_NODOTDOT |
                                                     ARCHIVE_EXTRACT_SECURE_SYMLINKS);
    if (archive_read_open_memory(reader.get(), bytes.data(), bytes.size()) != ARCHIVE_OK)
        return std::unexpected(archive_error(reader.get()));

    for (;;) {
        archive_entry* entry = nullptr;
        const int r = archive_read_next_header(reader.get(), &entry);
        if (r == ARCHIVE_EOF)
            break;
        if (r < ARCHIVE_WARN)
            return std::unexpected(archive_error(reader.get()));
        if (auto checked = check_entry(entry); !checked)
            return checked;

        const std::filesystem::path path = root / path_from_utf8(entry_name(entry));
        copy_output_path(entry, path.c_str());
        if (archive_write_header(writer.get(), entry) < ARCHIVE_WARN)
            return std::unexpected(archive_error(writer.get()));
        if (auto copied = copy_entry_data(reader.get(), writer.get()); !copied)
            return copied;
        if (archive_write_finish_entry(writer.get()) < ARCHIVE_WARN)
            return std::unexpected(archive_error(writer.get()));
    }
    if (archive_write_close(writer.get()) < ARCHIVE_WARN)
        return std::unexpected(archive_error(writer.get()));
    return {};
}

std::expected<std::optional<FoundInstaller>, UpdateError>
find_top_level_installer(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::directory_iterator it(folder, error);
    for (; !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        const auto extension = it->path().filename().extension();
        if (extension == ".exe")
            return FoundInstaller{it->path(), InstallerKind::nsis};
        if (extension == ".msi")
            return FoundInstaller{it->path(), InstallerKind::msi};
    }
    if (error)
        return std::unexpected(file_system_error(error));
    return std::nullopt;
}

} // namespace quorvan::updater
