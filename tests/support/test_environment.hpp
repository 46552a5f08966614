#pragma once

// What a test changes around the program, the same way on both builds:
// environment variables (seen by getenv and, on Windows, by
// GetEnvironmentVariableW alike) and folders of its own.

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>

#ifdef _WIN32
#include "platform/windows/utf16.hpp"

#include <windows.h>
#endif

namespace quorvan::test {

// Sets the variable, or removes it when `value` is empty.
inline void set_environment_variable(const std::string& name,
                                     const std::optional<std::string>& value) {
#ifdef _WIN32
    using platform::windows::to_utf16;
    // The C runtime keeps a copy of its own for getenv.
    _putenv_s(name.c_str(), value ? value->c_str() : "");
    SetEnvironmentVariableW(to_utf16(name).c_str(), value ? to_utf16(*value).c_str() : nullptr);
#else
    if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
    else
        ::unsetenv(name.c_str());
#endif
}

// Removes the proxy variables of the environment, which libcurl follows, so a
// loopback test talks to its server directly.
inline void clear_proxy_environment() {
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY",
                             "no_proxy", "NO_PROXY"})
        set_environment_variable(name, std::nullopt);
}

// Whether this is a Windows program running under Wine.
inline bool under_wine() {
#ifdef _WIN32
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version");
#else
    return false;
#endif
}

// A new, empty folder in `parent` whose name starts with `prefix`.
inline std::filesystem::path make_unique_folder(const std::filesystem::path& parent,
                                                const std::string& prefix) {
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto folder = parent / (prefix + std::to_string(random() % 1000000000));
        std::error_code error;
        if (std::filesystem::create_directory(folder, error))
            return folder;
        if (error)
            break;
    }
    throw std::runtime_error("cannot make a folder in " + parent.string());
}

} // namespace quorvan::test
