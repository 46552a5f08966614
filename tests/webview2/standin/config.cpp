/*
 * Reads the test's settings from environment variables into one Config object, which the rest of
 * the program sees as const through config. Until read_config runs, the defaults of Config apply.
 */
#include "config.hpp"

#include <cwchar>
#include <windows.h>

namespace standin {
namespace {

Config& mutable_config() {
    static Config* config = new Config; // outlives every static destructor
    return *config;
}

std::wstring variable(const wchar_t* name) {
    // With no buffer the size counts the terminating null: "absent" gives 7, and the second call
    // then returns 6, the length kept.
    const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (!size)
        return {};
    std::wstring value(size, L'\0');
    const DWORD length = GetEnvironmentVariableW(name, value.data(), size);
    // If the variable grew between the two calls, the result counts as empty.
    value.resize(length < size ? length : 0);
    return value;
}

unsigned milliseconds(const wchar_t* name, unsigned fallback) {
    const std::wstring text = variable(name);
    if (text.empty())
        return fallback;
    wchar_t* end = nullptr;
    const unsigned long value = std::wcstoul(text.c_str(), &end, 10);
    // The whole text must be a number: "250" gives 250, while "250ms" stops at the m and gives the
    // fallback.
    return end && *end == L'\0' ? static_cast<unsigned>(value) : fallback;
}

} // namespace

void read_config() {
    Config& config = mutable_config();
    config.log_path = variable(L"QUORVAN_STANDIN_LOG");
    config.script_path = variable(L"QUORVAN_STANDIN_SCRIPT");
    config.runtime_absent = variable(L"QUORVAN_STANDIN_RUNTIME") == L"absent";
    const std::wstring failure = variable(L"QUORVAN_STANDIN_FAIL");
    // Any other text, or none, means no failure.
    config.failure = failure == L"environment"  ? Config::Failure::environment
                     : failure == L"controller" ? Config::Failure::controller
                                                : Config::Failure::none;
    config.environment_delay_ms = milliseconds(L"QUORVAN_STANDIN_ENVIRONMENT_DELAY_MS", 0);
    config.browser_exit_ms = milliseconds(L"QUORVAN_STANDIN_BROWSER_EXIT_MS", 300);
    for (wchar_t c : variable(L"QUORVAN_STANDIN_FAIL_CALL"))
        config.failing_call.push_back(static_cast<char>(c < 0x80 ? c : '?'));
    config.load_delay_ms = milliseconds(L"QUORVAN_STANDIN_LOAD_DELAY_MS", 0);
}

const Config& config() {
    return mutable_config();
}

} // namespace standin
