#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorvan {

// Splits the arguments that follow the program name on a Windows command line
// as the Microsoft C runtime does: spaces and tabs separate arguments outside
// double quotes; 2n backslashes before a quote give n backslashes and the
// quote opens or closes quoted text, 2n+1 give n backslashes and a literal
// quote; inside quoted text a doubled quote gives one literal quote; other
// backslashes are literal.
std::vector<std::string> split_windows_arguments(std::string_view parameters);

} // namespace quorvan
