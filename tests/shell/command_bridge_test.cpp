#include "shell/command_bridge.hpp"
#include "shell/linux/web_context.hpp"

#include <gtest/gtest.h>

namespace quorvan::shell {
namespace {

TEST(PageOrigin, OnlyTheLocalOriginItselfIsLocal) {
    struct Case {
        const char* uri;
        PageOrigin origin;
    };
    const Case cases[] = {
        {"quorvan://localhost/index.html", PageOrigin::local},
        {"quorvan://localhost", PageOrigin::local},
        {"quorvan://localhost?x", PageOrigin::local},
        {"quorvan://localhost.evil.example/", PageOrigin::remote},
        {"quorvan://localhost:8080/", PageOrigin::remote},
        {"https://localhost/", PageOrigin::remote},
        {"about:blank", PageOrigin::remote},
        {"", PageOrigin::remote},
    };
    for (const auto& c : cases)
        EXPECT_EQ(page_origin_of(c.uri, "quorvan://localhost"), c.origin) << c.uri;
}

TEST(PreferredLanguages, ComeFromTheLocaleNamesInOrder) {
    const char* italian[] = {"it_IT.UTF-8", "it_IT", "it.UTF-8", "it", "C", nullptr};
    EXPECT_EQ(gtk_backend::preferred_languages(italian), (std::vector<std::string>{"it-IT", "it"}));
    const char* serbian[] = {"sr_RS@latin", "sr_RS", "sr", "C", nullptr};
    EXPECT_EQ(gtk_backend::preferred_languages(serbian), (std::vector<std::string>{"sr-RS", "sr"}));
    const char* plain_c[] = {"C", "POSIX", nullptr};
    EXPECT_TRUE(gtk_backend::preferred_languages(plain_c).empty());
}

} // namespace
} // namespace quorvan::shell
