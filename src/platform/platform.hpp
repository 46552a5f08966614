#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

// Operating-system services the portable code needs. Texts are UTF-8 on every
// platform; each folder beside this header implements them (linux/ with
// XDG folders and fork/exec, windows/ with the Win32 API, UTF-16 only at its
// boundary). No GUI library is involved: the updater links only these.
namespace quorvan::platform {

// The user's temporary folder ($TMPDIR, else /tmp; GetTempPathW on Windows).
std::filesystem::path temporary_folder();

// The per-user local application data folder ($XDG_DATA_HOME, else
// ~/.local/share; FOLDERID_LocalAppData on Windows), if it can be resolved.
std::optional<std::filesystem::path> local_app_data_folder();

// The per-user cache folder ($XDG_CACHE_HOME, else ~/.cache; on Windows the
// local application data folder, where the web view keeps its caches).
std::optional<std::filesystem::path> cache_folder();

// Full path of the running executable.
std::expected<std::filesystem::path, std::string> current_executable_path();

// An environment variable's value, if set and valid Unicode.
std::optional<std::string> environment_variable(const char* name);

// Creates a folder that must not exist yet, readable by its owner only where
// the system has such a notion. Fails with errc::file_exists when it does.
std::expected<void, std::error_code> create_new_folder(const std::filesystem::path& path);

// Writes `bytes` to a file created by this call (an existing file is never
// opened). A file this call created is removed again when writing fails.
std::expected<void, std::error_code> write_new_file(const std::filesystem::path& path,
                                                    std::span<const std::uint8_t> bytes);

// Moves `from` over `to` in one step, replacing it (MoveFileExW with
// MOVEFILE_REPLACE_EXISTING and MOVEFILE_WRITE_THROUGH on Windows); false
// when it could not.
bool replace_file(const std::filesystem::path& from, const std::filesystem::path& to);

// A hint that a large buffer is about to be filled front to back; it may make
// filling it cheaper and changes nothing else.
void advise_sequential_fill(std::uint8_t* data, std::size_t size);

// The proxy the desktop's settings give for this address: a proxy URL
// ("http://host:port", "socks5://host:port"), an empty text for a direct
// connection, or nothing when the desktop offers no proxy resolver of its own
// (the proxy environment variables then apply as before). Blocks while a PAC
// script is fetched and run; call it from a worker thread.
std::optional<std::string> desktop_proxy_for(std::string_view url);

// Starts a program with a Windows-style parameter text and says whether it
// started: an error holds the system's text. `before_it_runs`, if given, runs
// once the program exists and before it runs (Windows starts it suspended;
// a program that asks for an administrator goes through the shell, which
// cannot hold it, and Linux spawns at once, so there it runs meanwhile).
// Linux splits the text as Windows would. The program is not waited for.
std::expected<void, std::string> start_program(const std::filesystem::path& program,
                                               std::string_view parameters,
                                               const std::function<void()>& before_it_runs = {});

// Replaces the process with a new start of the program, with the arguments it
// was started with. Returns only if that failed, with the system's text.
std::string restart_process(const std::vector<std::string>& launch_args);

// This process's identifier.
unsigned long current_process_id();

// Whether some process holds a named mutex (Windows); false where the system
// has none.
bool named_mutex_exists(std::string_view name);

// Flushes the standard streams and ends the process at once with `status`:
// no static destructors run, so nothing can race a thread still at work.
[[noreturn]] void end_process(int status);

} // namespace quorvan::platform
