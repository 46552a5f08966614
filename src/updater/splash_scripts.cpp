/*
 * Builds the splash page's update scripts as strings, escaping inserted text so that it cannot end
 * the quoted argument it sits in.
 */
#include "updater/splash_scripts.hpp"

namespace quorvan::updater {

std::string escape_js_string(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    for (char c : text) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\'':
            out += "\\'";
            break;
        case '\r':
        case '\n':
            out += ' ';
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Passes -1 in the argument where progress_script passes a percentage. The version is escaped
// because an apostrophe in it would close the string early.
std::string announcement_script(std::string_view version) {
    return "window.__quorvanUpdate && window.__quorvanUpdate(-1, 'Aggiorno Quorvan alla " +
           escape_js_string(version) + "\u2026')";
}

std::string progress_script(std::uint64_t percent) {
    return "window.__quorvanUpdate && window.__quorvanUpdate(" + std::to_string(percent) +
           ", 'Scarico l\\'aggiornamento\u2026')";
}

} // namespace quorvan::updater
