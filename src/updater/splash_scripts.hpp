#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// The scripts the update task runs in the splash page. Each tests that the
// hook exists before calling it, so a page without the hook ignores it.
namespace quorvan::updater {

inline constexpr std::string_view hand_over_script = "window.__quorvanGo && window.__quorvanGo()";

inline constexpr std::string_view installing_script =
    "window.__quorvanUpdate && window.__quorvanUpdate(100, 'Installo l\\'aggiornamento\u2026')";

// Makes a text safe inside a single-quoted script string: backslashes doubled,
// apostrophes escaped, carriage returns and line feeds turned into spaces.
std::string escape_js_string(std::string_view text);

std::string announcement_script(std::string_view version);

std::string progress_script(std::uint64_t percent);

} // namespace quorvan::updater
