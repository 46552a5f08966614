// What the updater makes of the offers it remembers: the launch after an
// installer was started, offers held back, and the file that keeps them.
#include "support/test_environment.hpp"
#include "updater/offer_memory.hpp"
#include "updater/offer_rules.hpp"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace quorvan::updater {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using std::chrono::sys_seconds;

// A fixed 2026-12-18 05:42:00 UTC in place of the real clock, so that the expected texts can spell
// out the retry time one day later, 2026-12-19T05:42:00Z.
const sys_seconds now{std::chrono::sys_days{std::chrono::year{2026} / 12 / 18} + 5h + 42min};

// value() throws for a text that does not parse, so a mistyped version in a test fails loudly.
Version version(const char* text) {
    return parse_version(text).value();
}

// A memory in which an installer was started and not yet settled. The digest is the program's from
// before that installer; the fixed "fingerprint" reappears in the failure that ReplacedNothing
// expects.
OfferMemory pending(const char* version, const char* program_digest) {
    OfferMemory memory;
    memory.pending_install =
        OfferMemory::PendingInstall{version, "fingerprint", "1.1.3", program_digest};
    return memory;
}

// What one row expects of settling. An empty `line` means that nothing may be reported, but an
// empty `failed` or `held` only means that the row does not check that record.
struct SettleCase {
    const char* name;
    const char* pending_version;
    // Empty when the program could not be read.
    std::optional<std::string> program_digest_now; // the digest noted was "before"
    std::optional<std::string> line;
    std::optional<OfferMemory::FailedStart> failed;
    std::optional<OfferMemory::HeldBack> held;
};

// Keeps gtest from printing the raw bytes of the parameter; the name is enough to find the row.
void PrintTo(const SettleCase& c, std::ostream* os) {
    *os << c.name;
}

class SettlePendingInstall : public testing::TestWithParam<SettleCase> {};

TEST_P(SettlePendingInstall, TellsWhatTheInstallerDid) {
    const auto& c = GetParam();
    // Both older records name versions no row offers, so the checks can tell a record that was
    // left alone from one written anew.
    OfferMemory memory = pending(c.pending_version, "before");
    // An earlier failure and hold-back, which a successful install clears.
    memory.failed_start = OfferMemory::FailedStart{"1.1.9", "x", now - 1h, "old"};
    memory.held_back = OfferMemory::HeldBack{"1.1.8", "installed version 1.1.2 instead"};
    // 1.1.3 is the version now running in every row; only the offered version and the digest vary.
    const auto line = settle_pending_install(memory, "1.1.3", c.program_digest_now, now);
    EXPECT_EQ(line, c.line);
    // The pending record must go whatever the outcome, or the next start would report the same
    // installer again.
    EXPECT_FALSE(memory.pending_install) << "settled once only";
    if (c.failed) {
        EXPECT_EQ(memory.failed_start, c.failed);
    }
    if (c.held) {
        EXPECT_EQ(memory.held_back, c.held);
    }
}

// The outcome follows from two comparisons. Offered 1.1.3 and running 1.1.3 is a success and stays
// silent. Offered 1.2.0 with a changed digest means that another version was installed: the offer
// is held back and the older failure stays. With the digest still "before" nothing was replaced:
// the failure is noted, the older hold-back stays, and the retry comes 24 hours after `now`.
INSTANTIATE_TEST_SUITE_P(
    Table, SettlePendingInstall,
    testing::Values(
        SettleCase{"InstalledWhatItWasOffered", "1.1.3", "after", std::nullopt, std::nullopt,
                   std::nullopt},
        SettleCase{"InstalledAnotherVersion", "1.2.0", "after",
                   "update 1.2.0 installed version 1.1.3 instead; it is not installed again "
                   "until a newer version is offered",
                   OfferMemory::FailedStart{"1.1.9", "x", now - 1h, "old"},
                   OfferMemory::HeldBack{"1.2.0", "installed version 1.1.3 instead"}},
        SettleCase{"ReplacedNothing", "1.2.0", "before",
                   "the installer of update 1.2.0 ended without replacing the program (it "
                   "failed or was cancelled); it is tried again from 2026-12-19T05:42:00Z",
                   OfferMemory::FailedStart{"1.2.0", "fingerprint", now,
                                            "the installer of update 1.2.0 ended without "
                                            "replacing the program (it failed or was cancelled)"},
                   OfferMemory::HeldBack{"1.1.8", "installed version 1.1.2 instead"}},
        // Without the program's bytes nothing says it was replaced.
        SettleCase{"ProgramUnreadable", "1.2.0", std::nullopt,
                   "the installer of update 1.2.0 ended without replacing the program (it "
                   "failed or was cancelled); it is tried again from 2026-12-19T05:42:00Z",
                   std::nullopt, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Stands outside the table because it compares the whole memory: after a success neither the
// failure nor the hold-back may be left, even where the failure names the installed version
// itself.
TEST(SettlePendingInstall, InstalledVersionClearsEarlierFailures) {
    OfferMemory memory = pending("1.1.3", "before");
    memory.failed_start = OfferMemory::FailedStart{"1.1.3", "x", now - 1h, "old"};
    memory.held_back = OfferMemory::HeldBack{"1.1.2", "installed version 1.1.1 instead"};
    EXPECT_EQ(settle_pending_install(memory, "1.1.3", "after", now), std::nullopt);
    EXPECT_EQ(memory, OfferMemory{});
}

// `offered` and `fingerprint` describe the new offer, and `held` tells whether it must wait.
struct HoldCase {
    const char* name;
    const char* offered;
    const char* fingerprint;
    sys_seconds at; // of the remembered failure of 1.2.0 "f"
    bool held;
};

void PrintTo(const HoldCase& c, std::ostream* os) {
    *os << c.name;
}

class HeldBackOffer : public testing::TestWithParam<HoldCase> {};

// The current time stays fixed and the failure is moved instead, so the age of the failure is
// `now` minus `at`.
TEST_P(HeldBackOffer, FailedStartWaitsADayForTheSameOfferOnly) {
    const auto& c = GetParam();
    OfferMemory memory;
    memory.failed_start = OfferMemory::FailedStart{"1.2.0", "f", c.at, "why"};
    // A reason means that the offer is held back; no value lets it go ahead.
    const auto reason = held_back_reason(memory, version(c.offered), c.fingerprint, now);
    EXPECT_EQ(reason.has_value(), c.held) << reason.value_or("");
}

// The wait ends at exactly 24 hours: one second less still holds, the full day does not. Version
// and fingerprint must both match for the wait to apply. A failure one hour ahead has an age of -1
// hour, which a bare "younger than a day" test would hold for 25 hours.
INSTANTIATE_TEST_SUITE_P(
    Table, HeldBackOffer,
    testing::Values(HoldCase{"SameOfferAnHourLater", "1.2.0", "f", now - 1h, true},
                    HoldCase{"SameOfferJustUnderADay", "1.2.0", "f", now - 24h + 1s, true},
                    HoldCase{"SameOfferADayLater", "1.2.0", "f", now - 24h, false},
                    HoldCase{"AnotherPackageOfTheVersion", "1.2.0", "g", now - 1h, false},
                    HoldCase{"NewerVersion", "1.2.1", "f", now - 1h, false},
                    // A clock set back must not hold the offer for longer.
                    HoldCase{"FailureInTheFuture", "1.2.0", "f", now + 1h, false}),
    [](const auto& info) { return std::string(info.param.name); });

// Unlike a failed start, this hold has no time limit and is judged by the version alone.
TEST(HeldBackOffer, ReleaseThatInstalledAnotherVersionWaitsForANewerOne) {
    OfferMemory memory;
    memory.held_back = OfferMemory::HeldBack{"1.2.0", "installed version 1.1.3 instead"};
    EXPECT_EQ(held_back_reason(memory, version("1.2.0"), "f", now),
              "update 1.2.0 is not installed: update 1.2.0 installed version 1.1.3 instead; a "
              "version newer than 1.2.0 will be");
    // A pre-release sorts before its release, so 1.2.0-rc.1 is not newer than 1.2.0 and is held
    // too.
    EXPECT_TRUE(held_back_reason(memory, version("1.2.0-rc.1"), "f", now));
    EXPECT_FALSE(held_back_reason(memory, version("1.2.1"), "f", now));
}

// The failed start is dated `now` and would by itself hold the same offer for a day. It has to be
// cleared, so that the reason checked afterwards can only come from the lasting hold-back.
TEST(RememberRollback, HoldsTheVersionBackUntilANewerOne) {
    OfferMemory memory = pending("1.2.0", "before");
    memory.failed_start = OfferMemory::FailedStart{"1.2.0", "f", now, "why"};
    EXPECT_EQ(remember_rollback(memory, "1.2.0", "1.1.3", "it ended with exit code 0xC0000005"),
              "update 1.2.0 was rolled back to 1.1.3: it ended with exit code 0xC0000005; it is "
              "not installed again until a newer version is offered");
    EXPECT_FALSE(memory.pending_install);
    EXPECT_FALSE(memory.failed_start);
    // The remembered reason is set into this sentence after "update 1.2.0", so it has to be worded
    // as the rest of a sentence.
    EXPECT_EQ(held_back_reason(memory, version("1.2.0"), "f", now),
              "update 1.2.0 is not installed: update 1.2.0 was rolled back to 1.1.3: it ended "
              "with exit code 0xC0000005; a version newer than 1.2.0 will be");
    EXPECT_FALSE(held_back_reason(memory, version("1.2.1"), "f", now));
}

// An installer that never ran leaves nothing to settle, so the pending record is removed and the
// next start does not judge it by the program's digest.
TEST(RememberFailedStart, ReplacesThePendingInstallWithTheFailure) {
    OfferMemory memory = pending("1.2.0", "before");
    EXPECT_EQ(remember_failed_start(memory, "1.2.0", "f", now, "Exec format error (os error 8)"),
              "the installer of update 1.2.0 could not be started: Exec format error (os error "
              "8); it is tried again from 2026-12-19T05:42:00Z");
    EXPECT_FALSE(memory.pending_install);
    // Ends the test here if there is no record, since the next lines dereference it.
    ASSERT_TRUE(memory.failed_start);
    EXPECT_EQ(memory.failed_start->at, now);
    EXPECT_EQ(memory.failed_start->fingerprint, "f");
}

// Without a separator the last pair would be equal: "1.2.0" with "1sig" and "1.2.01" with "sig"
// both join to "1.2.01sig".
TEST(OfferFingerprint, NamesTheVersionAndTheSignatureTogether) {
    EXPECT_EQ(offer_fingerprint("1.2.0", "sig"), offer_fingerprint("1.2.0", "sig"));
    EXPECT_NE(offer_fingerprint("1.2.0", "sig"), offer_fingerprint("1.2.1", "sig"));
    EXPECT_NE(offer_fingerprint("1.2.0", "sig"), offer_fingerprint("1.2.0", "sih"));
    // The separator keeps the two apart.
    EXPECT_NE(offer_fingerprint("1.2.0", "1sig"), offer_fingerprint("1.2.01", "sig"));
}

class OfferMemoryFile : public testing::Test {
  protected:
    // Only the outer folder is made. The "updater" folder is left out on purpose, so storing has
    // to create it.
    void SetUp() override {
        folder_ = test::make_unique_folder(testing::TempDir(), "offer_memory_");
        file_ = folder_ / "updater" / "offers.json";
    }
    void TearDown() override { fs::remove_all(folder_); }

    fs::path folder_, file_;
};

// All three records are filled, and the quotes and the line break in the reason must survive the
// escaping. The time compares equal because it holds whole seconds.
TEST_F(OfferMemoryFile, KeepsEveryRecordAcrossAStore) {
    OfferMemory memory = pending("1.2.0", "digest");
    memory.failed_start = OfferMemory::FailedStart{"1.2.0", "f", now, "why \"quoted\"\n"};
    memory.held_back = OfferMemory::HeldBack{"1.1.9", "installed version 1.1.3 instead"};
    ASSERT_EQ(store_offer_memory(file_, memory), std::nullopt);
    EXPECT_EQ(load_offer_memory(file_), memory);
    // No .part file may be left beside the stored one.
    EXPECT_FALSE(fs::exists(file_.string() + ".part"));
}

// The texts go from an empty file and cut-off JSON to a wrong outer type, a record with fields
// missing and a field of the wrong type. Each gives an empty memory, not a partly filled one or an
// exception.
TEST_F(OfferMemoryFile, WhatCannotBeReadIsAnEmptyMemory) {
    EXPECT_EQ(load_offer_memory(file_), OfferMemory{}) << "no file";
    fs::create_directories(file_.parent_path());
    for (const char* text : {"", "{", "[]", "{\"failed_start\": {\"version\": \"1.2.0\"}}",
                             "{\"pending_install\": {\"version\": 3}}"}) {
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // it is loaded.
        std::ofstream(file_, std::ios::trunc) << text;
        EXPECT_EQ(load_offer_memory(file_), OfferMemory{}) << text;
    }
    // Far larger than anything the program writes: not read at all.
    std::ofstream(file_, std::ios::trunc) << "{\"held_back\": {\"version\": \"1.2.0\"}, \"pad\": \""
                                          << std::string(1 << 17, 'x') << "\"}";
    // The padding alone is 1 << 17, or 131072, bytes.
    EXPECT_EQ(load_offer_memory(file_), OfferMemory{});
}

// A plain file occupies the folder's name, so creating the folder fails whatever rights the test
// runs with. The error must come back as the returned value.
TEST_F(OfferMemoryFile, UnwritableFolderIsReportedNotThrown) {
    fs::create_directories(folder_);
    std::ofstream(folder_ / "updater") << "a file where the folder goes";
    EXPECT_TRUE(store_offer_memory(file_, OfferMemory{}).has_value());
}

} // namespace
} // namespace quorvan::updater
