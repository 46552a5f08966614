#pragma once

#include <string>
#include <windows.h>

namespace standin {

// This DLL, and its full path (what the fake browser process loads).
HMODULE standin_module();
std::wstring standin_path();

} // namespace standin
