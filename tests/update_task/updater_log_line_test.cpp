#include "updater/updater_log_line.hpp"

#include <gtest/gtest.h>
#include <string>

namespace quorvan::updater {
namespace {

TEST(UpdaterLogLine, ControlCharactersNeverBreakTheLine) {
    struct Case {
        std::string text;
        std::string line;
    };
    const Case cases[] = {
        {"Could not fetch a valid release JSON from the remote",
         "[updater] Could not fetch a valid release JSON from the remote\n"},
        // A platform key from the answer that tries to forge a second line.
        {"duplicate field `windows\n[updater] forged`",
         "[updater] duplicate field `windows\\n[updater] forged`\n"},
        {"a\r\nb\tc", "[updater] a\\r\\nb\\tc\n"},
        // Terminal escapes, NUL and DEL.
        {std::string("\x1b[2Jx\0y\x7f", 8), "[updater] \\x1B[2Jx\\x00y\\x7F\n"},
        // C1 controls (NEL) and the Unicode line and paragraph separators.
        {"a\u0085b\u009bc\u2028d\u2029e", "[updater] a\\u0085b\\u009Bc\\u2028d\\u2029e\n"},
        // Printable text, other UTF-8 and Windows paths stay as they are.
        {"Novità \u2026 C:\\Users\\x \u2027\u00a0",
         "[updater] Novità \u2026 C:\\Users\\x \u2027\u00a0\n"},
        // A lone lead byte at the end is not read past.
        {"end\xc2", "[updater] end\xc2\n"},
        {"end\xe2\x80", "[updater] end\xe2\x80\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(updater_log_line(c.text), c.line) << c.text;
}

} // namespace
} // namespace quorvan::updater
