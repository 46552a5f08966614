// What the update task remembers between launches, end to end: an installer
// the system will not start leaves the user in the program and is not tried
// on every launch, and a release whose installer installed another version
// is not installed again until a newer one is offered.
#include "platform/platform.hpp"
#include "update_flow_fixture.hpp"
#include "updater/offer_rules.hpp"

namespace quorvan::updater {
namespace {

using namespace flow_test;

class RememberedOffers : public UpdateFlow {
  protected:
    // On Windows a death test's child runs the test again up to its
    // statement: what the parent set up before must not be done twice.
    static bool in_the_parent() { return GTEST_FLAG_GET(internal_run_death_test).empty(); }

    static void remember(const OfferMemory& memory) {
        if (!in_the_parent())
            return;
        ASSERT_FALSE(store_offer_memory(memory_file(), memory));
    }

    // How many times the package was asked for so far.
    int package_requests() const {
        std::ifstream asked(dir_ / "requests.jsonl");
        int count = 0;
        for (std::string line; std::getline(asked, line);)
            count += nlohmann::json::parse(line)["target"] == "/package";
        return count;
    }

    void serve_unstartable(const std::string& version) {
        nlohmann::json route = package_route();
        route["body_file"] = test::host_path(dir_ / "unstartable.zip");
        serve_update(route, unstartable_signature_, version);
    }

    // A run of the task: what it wrote, and whether it asked for the package.
    struct Launch {
        std::string error;
        bool downloaded;
    };
    Launch launch() {
        fs::remove(case_dir_ / "scripts.txt");
        const int before = package_requests();
        std::string error = run_task(make_app());
        const auto s = scripts();
        EXPECT_TRUE(!s.empty() && s.back() == hand_over_script) << "no hand-over";
        EXPECT_FALSE(fs::exists(record())) << "an installer ran";
        EXPECT_TRUE(fs::is_empty(case_dir_ / "tmp")) << "the work folder was left behind";
        return {std::move(error), package_requests() > before};
    }

    static void expect_line(const std::string& written, const std::string& pattern) {
        EXPECT_TRUE(std::regex_match(written, std::regex("\\[updater\\] " + pattern + "\n")))
            << written;
    }
};

constexpr const char* retry_at =
    "; it is tried again from \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ";

TEST_F(RememberedOffers, InstallerThatCannotStartIsTriedAgainADayLaterOrForANewerOffer) {
    serve_unstartable("1.2.0");
    auto first = launch();
    EXPECT_TRUE(first.downloaded);
    // The system's own words follow the colon.
    expect_line(first.error,
                std::string("the installer of update 1\\.2\\.0 could not be started: \\S.*") +
                    retry_at);

    // The same offer on the next launch: not downloaded, not started.
    auto second = launch();
    EXPECT_FALSE(second.downloaded);
    expect_line(second.error, "update 1\\.2\\.0 is not tried again until \\S+Z: the installer of "
                              "update 1\\.2\\.0 could not be started: .+");

    // Another offer is tried at once.
    serve_unstartable("1.2.1");
    auto newer = launch();
    EXPECT_TRUE(newer.downloaded);
    expect_line(newer.error, "the installer of update 1\\.2\\.1 could not be started: .+");

    // A day after the failure, the same offer is tried again.
    OfferMemory memory = load_offer_memory(memory_file());
    ASSERT_TRUE(memory.failed_start);
    memory.failed_start->at -= failed_offer_retry_interval;
    remember(memory);
    auto next_day = launch();
    EXPECT_TRUE(next_day.downloaded);
    expect_line(next_day.error, "the installer of update 1\\.2\\.1 could not be started: .+");
}

// The launch after an installer ran, as a mislabelled release leaves it: the
// program was replaced, yet the version running is not the one offered.
TEST_F(RememberedOffers, ReleaseThatInstalledAnotherVersionIsHeldBackUntilANewerOne) {
    OfferMemory memory;
    memory.pending_install = OfferMemory::PendingInstall{"1.2.0", "f", "1.1.3", "a-program-before"};
    remember(memory);

    serve({{"/api/updates/desktop/windows/x86_64/1.1.3", {{"status", 204}}}});
    expect_line(run_task(make_app()), "update 1\\.2\\.0 installed version 1\\.1\\.3 instead; it is "
                                      "not installed again until a newer version is offered");

    serve_update(package_route(), signature_, "1.2.0");
    auto offered_again = launch();
    EXPECT_FALSE(offered_again.downloaded);
    expect_line(offered_again.error,
                "update 1\\.2\\.0 is not installed: update 1\\.2\\.0 installed "
                "version 1\\.1\\.3 instead; a version newer than 1\\.2\\.0 "
                "will be");

    serve_update(package_route(), signature_, "1.2.1");
    const auto ran = run_until_the_installer_ran(make_app());
    EXPECT_TRUE(ran) << "the newer release was not installed";
    const auto pending = load_offer_memory(memory_file()).pending_install;
    ASSERT_TRUE(pending) << "the installer's start was not noted";
    EXPECT_EQ(pending->version, "1.2.1");
    EXPECT_EQ(pending->from_version, "1.1.3");
}

// The launch after an installer ran that replaced nothing (cancelled, or it
// failed): the same offer waits a day, like one whose installer did not start.
TEST_F(RememberedOffers, InstallerThatReplacedNothingIsNotRetriedAtOnce) {
    const auto program = platform::current_executable_path();
    ASSERT_TRUE(program);
    const auto digest = file_digest(*program);
    ASSERT_TRUE(digest);
    OfferMemory memory;
    memory.pending_install = OfferMemory::PendingInstall{
        "1.2.0", offer_fingerprint("1.2.0", signature_), "1.1.3", *digest};
    remember(memory);

    serve_update(package_route(), signature_, "1.2.0");
    auto next = launch();
    EXPECT_FALSE(next.downloaded);
    EXPECT_TRUE(next.error.starts_with(
        "[updater] the installer of update 1.2.0 ended without replacing the program"))
        << next.error;
    EXPECT_NE(next.error.find("\n[updater] update 1.2.0 is not tried again until "),
              std::string::npos)
        << next.error;
}

} // namespace
} // namespace quorvan::updater
