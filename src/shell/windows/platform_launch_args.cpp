// The process's arguments on Windows: main's argv is in the ANSI code page, so
// they are read again from the wide command line, as UTF-8.
#include "shell/launch_args.hpp"
#include "shell/windows/utf16.hpp"
#include "utf8_repair.hpp"

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

namespace quorvan::shell {
namespace {

std::vector<std::string>& stored() {
    static std::vector<std::string> args;
    return args;
}

} // namespace

void capture_launch_args(int, char**) {
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!arguments)
        return;
    auto& args = stored();
    args.clear();
    for (int i = 0; i < count; ++i) {
        auto text = platform::windows::to_utf8(arguments[i]);
        // An unpaired surrogate cannot travel as UTF-8; keep the argument's
        // place with the replacement character instead of dropping it.
        args.push_back(text ? std::move(*text) : std::string("\xEF\xBF\xBD"));
    }
    LocalFree(arguments);
}

const std::vector<std::string>& launch_args() {
    return stored();
}

} // namespace quorvan::shell
