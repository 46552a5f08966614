#pragma once

#include <string>
#include <string_view>
#include <windows.h>

namespace standin {

std::string utf8(std::wstring_view text);
std::wstring wide(std::string_view text);

// Out-strings are the caller's to free with CoTaskMemFree.
HRESULT copy_out(std::wstring_view text, LPWSTR* value);

// "0x8007139F": how records write an HRESULT.
std::string hresult_text(HRESULT result);

// A web resource filter's glob: '*' matches any run of characters, '?' one
// character, and a backslash makes the next '*' or '?' literal.
bool wildcard_match(std::wstring_view pattern, std::wstring_view text);

// The address a filter is compared with: without its fragment, scheme and
// host in lower case, and an origin given a "/" path.
std::wstring filter_form(std::wstring_view uri);

// Whether the text is an absolute address (a scheme, then ':').
bool is_absolute_uri(std::wstring_view uri);

} // namespace standin
