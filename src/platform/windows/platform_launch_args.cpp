// The process's arguments on Windows: main's argv is in the ANSI code page, so
// they are read again from the wide command line, as UTF-8.
#include "platform/launch_args.hpp"
#include "platform/windows/utf16.hpp"

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

namespace quorvan::platform {

std::vector<std::string> read_launch_args(int, char**) {
    std::vector<std::string> args;
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!arguments)
        return args;
    for (int i = 0; i < count; ++i) {
        auto text = platform::windows::to_utf8(arguments[i]);
        // An unpaired surrogate cannot travel as UTF-8; keep the argument's
        // place with the replacement character instead of dropping it.
        args.push_back(text ? std::move(*text) : std::string("\xEF\xBF\xBD"));
    }
    LocalFree(arguments);
    return args;
}

} // namespace quorvan::platform
