// The web view's language as Windows names it. Runs under Wine.
#include "shell/windows/ui_language.hpp"

#include <gtest/gtest.h>

namespace quorvan::shell::webview2_backend {
namespace {

TEST(UiLanguage, LocaleNamesOfLanguageIds) {
    struct Case {
        std::uint16_t language_id;
        const char* name;
    };
    const Case cases[] = {
        {0x0410, "it-IT"},
        {0x0810, "it-CH"},
        {0x0409, "en-US"},
        {0x0407, "de-DE"},
        // A language without a region has a neutral name only.
        {0x0010, "it"},
        {0x0009, "en"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(locale_name_of(c.language_id), c.name) << std::hex << c.language_id;
}

TEST(UiLanguage, TheUsersDisplayLanguageHasAName) {
    std::string name = user_ui_language();
    EXPECT_FALSE(name.empty());
    EXPECT_LT(name.size(), 32u);
}

} // namespace
} // namespace quorvan::shell::webview2_backend
