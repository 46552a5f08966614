/*
 * Settles what an installer left behind when it ended midway, using only which `.new` and `.old`
 * files exist. Leftovers are looked for first, then the installer's mutex, and only then are files
 * put back and the rest removed.
 */
#include "updater/interrupted_swap.hpp"

#include "platform/platform.hpp"

#include <array>

namespace quorvan::updater {
namespace {

// The installed files beside the program, in the order the installer swaps
// them (the program itself last).
constexpr std::array<std::string_view, 2> files_before_the_program = {"WebView2Loader.dll",
                                                                      "uninstall.exe"};

// Appends to the whole name instead of swapping the extension: "uninstall.exe" becomes
// "uninstall.exe.old".
std::filesystem::path with_suffix(std::filesystem::path path, std::string_view suffix) {
    path += std::string(suffix);
    return path;
}

} // namespace

void finish_interrupted_swap(const std::filesystem::path& program) {
    const auto folder = program.parent_path();
    std::error_code error;
    const bool program_replaced = !std::filesystem::exists(with_suffix(program, ".new"), error);
    bool anything_left = !program_replaced;
    for (std::string_view name : files_before_the_program)
        anything_left = anything_left ||
                        std::filesystem::exists(with_suffix(folder / name, ".old"), error) ||
                        std::filesystem::exists(with_suffix(folder / name, ".new"), error);
    anything_left = anything_left || std::filesystem::exists(with_suffix(program, ".old"), error);
    if (!anything_left || platform::named_mutex_exists(installer_mutex_name))
        return;

    // `<program>.new` has to outlast this loop. A run ended halfway finds it again and resumes
    // putting back; were it removed first, the next run would take the swap as done and delete the
    // `.old` copies still needed.
    if (!program_replaced) {
        for (std::string_view name : files_before_the_program) {
            const auto old_copy = with_suffix(folder / name, ".old");
            if (std::filesystem::exists(old_copy, error))
                (void)platform::replace_file(old_copy, folder / name);
        }
    }
    for (std::string_view suffix : {".new", ".old"}) {
        for (std::string_view name : files_before_the_program)
            std::filesystem::remove(with_suffix(folder / name, suffix), error);
        std::filesystem::remove(with_suffix(program, suffix), error);
    }
}

} // namespace quorvan::updater
