#pragma once

namespace quorvan::shell::webview2_backend {

// The only dialog the program can show: the WebView2 runtime is not there.
// Returns when the user has closed it.
void show_missing_runtime_dialog();

} // namespace quorvan::shell::webview2_backend
