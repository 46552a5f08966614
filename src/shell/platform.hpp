#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

// Operating-system services the portable code needs. Each backend folder under
// src/shell/ implements them (linux/ with XDG folders and fork/exec).
namespace quorvan::platform {

// The user's temporary folder ($TMPDIR, else /tmp; GetTempPathW on Windows).
std::filesystem::path temporary_folder();

// The per-user local application data folder ($XDG_DATA_HOME, else
// ~/.local/share; FOLDERID_LocalAppData on Windows), if it can be resolved.
std::optional<std::filesystem::path> local_app_data_folder();

// The per-user cache folder ($XDG_CACHE_HOME, else ~/.cache).
std::optional<std::filesystem::path> cache_folder();

// Full path of the running executable.
std::expected<std::filesystem::path, std::string> current_executable_path();

// An environment variable's value, if set and valid UTF-8.
std::optional<std::string> environment_variable(const char* name);

// The proxy the desktop's settings give for this address: a proxy URL
// ("http://host:port", "socks5://host:port"), an empty text for a direct
// connection, or nothing when the desktop offers no proxy resolver of its own
// (the proxy environment variables then apply as before). Blocks while a PAC
// script is fetched and run; call it from a worker thread.
std::optional<std::string> desktop_proxy_for(std::string_view url);

// Starts a program with a Windows-style parameter text ("open" verb, shown
// normally). Like ShellExecuteW the result is not examined: the caller ends
// the process right after.
void shell_execute_open(const std::filesystem::path& program, std::string_view parameters);

} // namespace quorvan::platform
