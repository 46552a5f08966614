#pragma once

#include <string>
#include <windows.h>

namespace quorvan::shell::webview2_backend {

// "<what>: <the system's text for the code> (HRESULT 0x........)", or without
// the text where the system has none.
std::string hresult_text(const char* what, HRESULT result);

} // namespace quorvan::shell::webview2_backend
