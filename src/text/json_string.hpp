#pragma once

#include <string>
#include <string_view>

namespace quorvan {

// Where a quoted string goes: a JSON text, or a script inside an HTML page,
// where "<", ">" and "&" are escaped as well so the text can close no element
// and start no markup.
enum class QuotedFor { json, script_element };

// `text` as a JSON string literal (which is also a JavaScript one), quotes
// included; control characters are escaped, everything else is kept as it is.
std::string quote_json_string(std::string_view text, QuotedFor place = QuotedFor::json);

} // namespace quorvan
