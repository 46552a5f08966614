/*
 * Text helpers for strings that cross the COM boundary and for matching web addresses. Two
 * functions convert between UTF-16 and UTF-8, one hands a string to a COM caller and one prints an
 * HRESULT. The others match wildcard patterns, bring an address into a uniform shape for
 * comparison and test whether it starts with a scheme. They share no state.
 */
#include "text.hpp"

#include <cstdio>
#include <cstring>
#include <cwctype>

namespace standin {

// The first call measures, the second writes. Empty text returns early because the API treats
// length 0 as an error. Sizes can differ: "é" is one UTF-16 unit but two bytes.
std::string utf8(std::wstring_view text) {
    if (text.empty())
        return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size,
                        nullptr, nullptr);
    return out;
}

std::wstring wide(std::string_view text) {
    if (text.empty())
        return {};
    const int size =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

// The caller owns the result and frees it with CoTaskMemFree.
HRESULT copy_out(std::wstring_view text, LPWSTR* value) {
    if (!value)
        return E_POINTER;
    const std::size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    *value = static_cast<LPWSTR>(CoTaskMemAlloc(bytes));
    if (!*value)
        return E_OUTOFMEMORY;
    std::memcpy(*value, text.data(), text.size() * sizeof(wchar_t));
    (*value)[text.size()] = L'\0';
    return S_OK;
}

std::string hresult_text(HRESULT result) {
    // Ten characters and the terminator fit, as in 0x80004005.
    char text[16];
    std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(result));
    return text;
}

bool wildcard_match(std::wstring_view pattern, std::wstring_view text) {
    // Iterative glob matching with one remembered star: linear in practice
    // and never recursive, whatever the pattern.
    std::size_t p = 0, t = 0;
    std::size_t star = std::wstring_view::npos, star_text = 0;
    while (t < text.size()) {
        if (p < pattern.size()) {
            wchar_t want = pattern[p];
            std::size_t width = 1;
            bool literal = false;
            // A backslash escapes just * and ?; before anything else it is an ordinary character.
            if (want == L'\\' && p + 1 < pattern.size() &&
                (pattern[p + 1] == L'*' || pattern[p + 1] == L'?')) {
                want = pattern[p + 1];
                width = 2;
                literal = true;
            }
            if (!literal && want == L'*') {
                star = p++;
                star_text = t;
                continue;
            }
            if ((!literal && want == L'?') || want == text[t]) {
                p += width;
                ++t;
                continue;
            }
        }
        if (star == std::wstring_view::npos)
            return false;
        // On a mismatch the last star swallows one more character. For "*ab" on "aab", 'b' fails
        // against the second 'a', so matching restarts at index 1 and succeeds.
        p = star + 1;
        t = ++star_text;
    }
    // Stars left over match nothing.
    while (p < pattern.size() && pattern[p] == L'*')
        ++p;
    return p == pattern.size();
}

std::wstring filter_form(std::wstring_view uri) {
    std::wstring out(uri.substr(0, uri.find(L'#')));
    const std::size_t colon = out.find(L':');
    if (colon == std::wstring::npos)
        return out;
    for (std::size_t i = 0; i < colon; ++i)
        out[i] = static_cast<wchar_t>(std::towlower(out[i]));
    if (out.compare(colon, 3, L"://") != 0)
        return out;
    const std::size_t host = colon + 3;
    std::size_t end = out.find_first_of(L"/?", host);
    if (end == std::wstring::npos) {
        out += L'/';
        end = out.size() - 1;
    } else if (out[end] == L'?') {
        out.insert(end, 1, L'/');
    }
    // Searching back from the host's end ignores an @ in the path; user information keeps its
    // case.
    const std::size_t at = out.rfind(L'@', end);
    for (std::size_t i = (at != std::wstring::npos && at >= host) ? at + 1 : host; i < end; ++i)
        out[i] = static_cast<wchar_t>(std::towlower(out[i]));
    return out;
}

// True if a colon follows a letter and then letters, digits, +, - or dots: "a:" passes,
// "page.html" and "1a:" do not.
bool is_absolute_uri(std::wstring_view uri) {
    if (uri.empty() || !std::iswalpha(uri[0]))
        return false;
    for (std::size_t i = 1; i < uri.size(); ++i) {
        const wchar_t c = uri[i];
        if (c == L':')
            return true;
        if (!(std::iswalnum(c) || c == L'+' || c == L'-' || c == L'.'))
            return false;
    }
    return false;
}

} // namespace standin
