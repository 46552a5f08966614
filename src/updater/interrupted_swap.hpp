#pragma once

#include <filesystem>
#include <string_view>

namespace quorvan::updater {

// Held by the installer while it runs, so a program started meanwhile leaves
// its half-written files alone.
inline constexpr std::string_view installer_mutex_name = "Local\\com.quorvan.app.installer";

// The installer swaps its files one at a time: each old file is copied to
// `<name>.old`, then `<name>.new` replaces it in one step, the program last.
// An installer ended between two steps leaves a mixture of two versions; the
// next start, before anything of the program is loaded, makes it one whole
// version again:
//  - `<program>.new` is still there: the program was not replaced, so this is
//    the old one; every other file is put back from its `.old` copy;
//  - it is gone: the swap was done, and the `.old` copies only go.
// Then every `.new` and `.old` file of the set is removed. While an installer
// runs nothing is touched. Best effort: a file that cannot be moved stays.
void finish_interrupted_swap(const std::filesystem::path& program);

} // namespace quorvan::updater
