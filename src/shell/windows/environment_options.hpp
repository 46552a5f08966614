#pragma once

#include "shell/windows/environment_plan.hpp"

#include <WebView2.h>

namespace quorvan::shell::webview2_backend {

// The options object the environment is created with (browser arguments,
// language, extensions), holding one reference for the caller.
ICoreWebView2EnvironmentOptions* make_environment_options(const EnvironmentPlan& plan);

} // namespace quorvan::shell::webview2_backend
