#pragma once

#include "content/builtin_assets.hpp"

#include <string>
#include <webkit2/webkit2.h>

namespace quorvan::shell::gtk_backend {

// The scheme and origin of the embedded content. WebKitGTK will not let a
// program answer http or https itself, so the local origin has its own scheme.
inline constexpr const char* local_scheme = "quorvan";
inline constexpr const char* local_origin = "quorvan://localhost";

// Registers the scheme as secure and CORS-enabled on the context and answers
// its requests from the embedded content: each request is decoded on a worker
// of the shared task runner and handed back to WebKit on the main thread.
void register_local_scheme(WebKitWebContext* context, const BuiltinAssets& assets);

} // namespace quorvan::shell::gtk_backend
