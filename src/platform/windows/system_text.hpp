#pragma once

#include <string>
#include <windows.h>

namespace quorvan::platform::windows {

// The system's text for an HRESULT or a Win32 error code, without its line
// end; empty where the system has none.
std::string system_text(DWORD code);

} // namespace quorvan::platform::windows
