#include "shell/download_name.hpp"
#include "text/utf8_repair.hpp"

#include <gtest/gtest.h>

namespace quorvan::shell {
namespace {

TEST(CleanDownloadName, ShowsWhatTheNameIs) {
    const struct {
        const char* suggested;
        const char* shown;
    } cases[] = {
        {"report 2026.csv", "report 2026.csv"},
        {"отчёт 2026.pdf", "отчёт 2026.pdf"},
        {"報告 😀.png", "報告 😀.png"},
        // The right-to-left override would show "xraj.pdf".
        {"x\u202Efdp.jar", "xfdp.jar"},
        {"\u200E\u200F\u202A\u202B\u202C\u202D\u2066\u2067\u2068\u2069\u061Ca.pdf", "a.pdf"},
        {"in\u200Bvo\u200Cice\u200D\u2060.pdf\uFEFF", "invoice.pdf"},
        {"\u00ADa\u034F\u115F\u3164\uFFA0\uFE0F\U000E0041b\u2028\u2029\uFFF9.txt", "ab.txt"},
        {"a\x01"
         "b\tc\nd\x7F\u0085e.txt",
         "abcde.txt"},
        // Separators cannot lead out of the chosen folder.
        {"../../etc/passwd", "_.._etc_passwd"},
        {"..\\..\\win.ini", "_.._win.ini"},
        {"/", "_"},
        // Hidden files, and what Windows would drop silently on saving.
        {"  .bashrc ", "bashrc"},
        {". . .x.txt", "x.txt"},
        {"report.pdf.", "report.pdf"},
        {"file.exe . .", "file.exe"},
        // Spaces cannot push the real extension out of sight.
        {"invoice.pdf\u3000\u3000\u00A0   \u2003.exe", "invoice.pdf .exe"},
        // Ill-formed UTF-8 is replaced, an overlong "/" included.
        {"caf\xE9.txt", "caf\uFFFD.txt"},
        {"\xC0\xAF.txt", "\uFFFD\uFFFD.txt"},
        // Nothing left to show.
        {"", "download"},
        {"...", "download"},
        {"\u202E\u200B . \uFEFF", "download"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(clean_download_name(c.suggested), c.shown) << c.suggested;
}

TEST(CleanDownloadName, LongNamesKeepTheirExtension) {
    const struct {
        std::string suggested;
        std::string ends_with;
    } cases[] = {
        {std::string(300, 'a') + ".pdf", "a.pdf"},
        // Two-byte characters are never cut in half.
        {[] {
             std::string s;
             for (int i = 0; i < 150; ++i)
                 s += "é";
             return s + ".tar.gz";
         }(),
         "é.gz"},
        // The stem's spaces or dots at the cut are trimmed too.
        {std::string(195, 'b') + "   " + std::string(10, 'c') + ".exe", "b.exe"},
        // A tail too long to be an extension is cut like the rest.
        {std::string(300, 'c') + "." + std::string(40, 'd'), "ccc"},
    };
    for (const auto& c : cases) {
        const std::string name = clean_download_name(c.suggested);
        EXPECT_LE(name.size(), 200u) << name;
        EXPECT_GE(name.size(), 190u) << name;
        EXPECT_TRUE(name.ends_with(c.ends_with)) << name;
        EXPECT_TRUE(is_valid_utf8(name)) << name;
    }
}

} // namespace
} // namespace quorvan::shell
