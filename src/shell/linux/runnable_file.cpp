#include "shell/linux/runnable_file.hpp"

#include <array>
#include <cstdio>
#include <gio/gio.h>
#include <sys/stat.h>

namespace quorvan::shell::gtk_backend {
namespace {

// GLib counts every text type as possibly executable, since a text with a
// "#!" line and an executable bit runs. Without the bit, these are shown.
constexpr const char* shown_texts[] = {"text/plain", "text/csv"};

// What GLib does not count as executable but a default handler starts: Java
// and Windows programs (Wine registers itself for the latter, and for each
// Windows extension a prefix knows), packages and bundles that install.
constexpr const char* launched_types[] = {
    "application/x-java-archive",
    "application/x-java-jnlp-file",
    "application/x-ms-dos-executable",
    "application/x-msdownload",
    "application/x-msi",
    "application/x-ms-shortcut",
    "application/vnd.microsoft.portable-executable",
    "application/x-ms-ne-executable",
    "application/vnd.debian.binary-package",
    "application/x-rpm",
    "application/vnd.flatpak",
    "application/vnd.flatpak.ref",
    "application/vnd.flatpak.repo",
    "application/vnd.snap",
    "application/vnd.appimage",
    "application/x-sharedlib",
};

bool type_may_run(const char* type) {
    for (const char* text : shown_texts)
        if (g_content_type_equals(type, text))
            return false;
    if (g_content_type_can_be_executable(type))
        return true;
    for (const char* launched : launched_types)
        if (g_content_type_is_a(type, launched))
            return true;
    return g_str_has_prefix(type, "application/x-wine-extension-");
}

// The type from the name and the data, as the default handler is chosen by,
// and from the data alone, which catches a program under a harmless name.
bool guessed_types_may_run(const char* path) {
    std::array<guchar, 4096> head{};
    std::size_t length = 0;
    if (FILE* file = std::fopen(path, "rb")) {
        length = std::fread(head.data(), 1, head.size(), file);
        std::fclose(file);
    } else {
        return true;
    }
    char* by_name = g_content_type_guess(path, head.data(), length, nullptr);
    char* by_data = g_content_type_guess(nullptr, head.data(), length, nullptr);
    // An unknown type goes to whatever the desktop picks for any file.
    const bool runs = g_content_type_is_unknown(by_name) || type_may_run(by_name) ||
                      (!g_content_type_is_unknown(by_data) && type_may_run(by_data));
    g_free(by_name);
    g_free(by_data);
    return runs;
}

} // namespace

bool may_run(const char* uri) {
    char* path = uri ? g_filename_from_uri(uri, nullptr, nullptr) : nullptr;
    if (!path)
        return true;
    struct stat info {};
    const bool runs = stat(path, &info) != 0 || !S_ISREG(info.st_mode) ||
                      (info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0 ||
                      guessed_types_may_run(path);
    g_free(path);
    return runs;
}

} // namespace quorvan::shell::gtk_backend
