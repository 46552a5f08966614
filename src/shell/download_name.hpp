#pragma once

#include <string>
#include <string_view>

namespace quorvan::shell {

// The name a download is proposed and shown under, from the name its page
// suggested (UTF-8, possibly broken): what reads differently from what it is
// goes. Ill-formed UTF-8 becomes U+FFFD; control characters and characters
// that draw nothing or reorder the text around them (bidirectional controls,
// zero-width characters, the byte order mark, …) are dropped; path separators
// become '_'; runs of spaces become one; leading dots and dots or spaces at
// either end are trimmed. A name longer than a file system takes is shortened
// before its extension, so the extension stays. Nothing left gives "download".
std::string clean_download_name(std::string_view suggested);

} // namespace quorvan::shell
