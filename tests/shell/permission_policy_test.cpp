/*
 * Checks how a capture or notification request is judged from the page the web view has committed
 * and the answers kept for its site. A table of cases runs judge_request against one prepared
 * store and compares both the verdict and the origin it reports. Two further tests cover
 * may_list_devices, which reads the same store, and remember_answer, which writes to it. The
 * stores have no file behind them, so no test depends on what another one left.
 */
#include "shell/permission_policy.hpp"

#include <gtest/gtest.h>
#include <vector>

namespace quorvan::shell {
namespace {

using enum PermissionKind;
using enum PermissionVerdict;

// The port is part of the origin. Judged origins are compared with this text exactly, so it has to
// stay in the reduced form: lower-case host, no path, no trailing slash.
constexpr const char* app = "https://app.example:8443";

// Returned by value, so each test works on its own copy of the answers. Notifications are left
// unanswered on purpose: the OneKindUnansweredAsks case needs a kind with no answer beside an
// allowed one.
PermissionStore answered_store() {
    PermissionStore store{std::filesystem::path()};
    EXPECT_TRUE(store.remember(app, camera, true));
    EXPECT_TRUE(store.remember(app, microphone, false));
    EXPECT_TRUE(store.remember(app, location, true));
    // As an older version of the program kept it.
    EXPECT_TRUE(store.remember(app, screen, true));
    return store;
}

struct RequestCase {
    const char* name;
    const char* committed_uri;
    bool between_pages;
    std::vector<PermissionKind> kinds;
    PermissionVerdict verdict;
    const char* origin;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// RequestCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const RequestCase& c, std::ostream* out) {
    *out << c.name;
}

class JudgeRequest : public ::testing::TestWithParam<RequestCase> {};

TEST_P(JudgeRequest, DecidesByTheCommittedPage) {
    const RequestCase& c = GetParam();
    PermissionStore store = answered_store();
    PermissionJudgement judged = judge_request(store, c.committed_uri, c.between_pages, c.kinds);
    EXPECT_EQ(judged.verdict, c.verdict);
    EXPECT_EQ(judged.origin, c.origin);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, JudgeRequest,
    ::testing::Values(
        RequestCase{
            "AllowedSite", "https://APP.example:8443/chat?x#y", false, {camera}, allow, app},
        // A page of another site that has set off a navigation to the web app
        // still runs, and asks: neither the web app's answer nor a prompt.
        RequestCase{"BetweenPages", "https://app.example:8443/", true, {camera}, deny, ""},
        RequestCase{"OtherSiteIsAsked",
                    "https://other.example/",
                    false,
                    {camera},
                    ask,
                    "https://other.example"},
        RequestCase{"OneKindBlockedBlocksAll",
                    "https://app.example:8443/",
                    false,
                    {camera, microphone},
                    deny,
                    app},
        RequestCase{"OneKindUnansweredAsks",
                    "https://app.example:8443/",
                    false,
                    {camera, notifications},
                    ask,
                    app},
        RequestCase{"ScreenIsAlwaysAsked", "https://app.example:8443/", false, {screen}, ask, app},
        RequestCase{
            "OwnPagesGetNothing", "quorvan://localhost/index.html", false, {camera}, deny, ""},
        RequestCase{"NothingCommittedYet", "", false, {notifications}, deny, ""},
        RequestCase{"NothingWeAskAbout", "https://app.example:8443/", false, {}, deny, app}),
    [](const ::testing::TestParamInfo<RequestCase>& info) { return std::string(info.param.name); });

TEST(DeviceList, OnlyForASiteAllowedACaptureDeviceAndNotBetweenPages) {
    PermissionStore store = answered_store();
    EXPECT_TRUE(may_list_devices(store, "https://app.example:8443/", false));
    EXPECT_FALSE(may_list_devices(store, "https://app.example:8443/", true));
    EXPECT_FALSE(may_list_devices(store, "https://other.example/", false));
    // The microphone alone is enough; a site need not be allowed the camera as well.
    EXPECT_TRUE(store.remember("https://mic.example", microphone, true));
    EXPECT_TRUE(may_list_devices(store, "https://mic.example/", false));
}

TEST(RememberAnswer, KeepsEveryKindButTheScreen) {
    PermissionStore store{std::filesystem::path()};
    const std::vector<PermissionKind> media{camera, microphone};
    ASSERT_TRUE(remember_answer(store, "https://a.example", media, true));
    const std::vector<PermissionKind> shared{screen};
    ASSERT_TRUE(remember_answer(store, "https://a.example", shared, true));
    EXPECT_EQ(store.allowed("https://a.example", camera), true);
    EXPECT_EQ(store.allowed("https://a.example", microphone), true);
    // No answer at all, rather than a block: a kept block would deny the next request, while this
    // one must ask again.
    EXPECT_EQ(store.allowed("https://a.example", screen), std::nullopt);
    EXPECT_EQ(judge_request(store, "https://a.example/", false, shared).verdict, ask);
}

} // namespace
} // namespace quorvan::shell
