// The startup update task end to end as a copy of the program built with
// QUORVAN_UPDATER_REQUIRE_STATEMENT=ON and two trusted keys runs it: the
// settings are that copy's (linked in place of the default build's), the
// service is the scripted one on loopback, and the packages are signed by
// minisign with release statements as their trusted comments.
#include "update_flow_fixture.hpp"

namespace quorvan::updater {
namespace {

using namespace flow_test;

// The build's keys, made at configure time; 0 is the fixture's own key, which
// this copy does not trust.
std::string secret_key(int which) {
    return std::string(QUORVAN_STATEMENT_KEYS) + "/" + std::to_string(which) + "/update.key";
}

// The statement quorvan-release would sign for `version` and `size`, with one
// field given another value when `key` is set.
std::string statement_for(const std::string& version, std::uint64_t size, std::string_view key = {},
                          std::string_view value = {}) {
    const std::pair<std::string_view, std::string> fields[] = {
        {"app", "com.quorvan.app"}, {"target", "windows"}, {"arch", "x86_64"},
        {"kind", "nsis"},           {"version", version},  {"size", std::to_string(size)},
        {"timestamp", "1797379200"}};
    std::string text = "quorvan-release 1";
    for (const auto& [name, given] : fields)
        text += " " + std::string(name) + "=" + (name == key ? std::string(value) : given);
    return text;
}

class StatementFlow : public UpdateFlow {
  protected:
    // `comment` empty leaves minisign's own trusted comment.
    static std::string sign_as(int key, const std::string& comment) {
        static int n = 0;
        const auto file = dir_ / ("statement" + std::to_string(n++));
        write_file(file, package_);
        std::vector<std::string> argv{
            "minisign", "-S",
            "-s",       key == 0 ? test::host_path(dir_ / "key.sec") : secret_key(key),
            "-m",       test::host_path(file),
            "-x",       test::host_path(file) + ".minisig"};
        if (!comment.empty())
            argv.insert(argv.end(), {"-t", comment});
        run(argv);
        return read_file(file.string() + ".minisig");
    }

    // The answer quorvan-release writes, offering `version`.
    void serve_offer(const std::string& version, const std::string& signature_file) {
        const nlohmann::json entry = {{"url", origin() + "/package"},
                                      {"signature", base64(signature_file)}};
        const nlohmann::json manifest = {
            {"version", version},
            {"platforms", {{"windows-x86_64-nsis", entry}, {"windows-x86_64", entry}}}};
        serve({{"/api/updates/desktop/windows/x86_64/1.1.3", {{"body", manifest.dump()}}},
               {"/package", package_route()}});
    }

    // The copy's own settings: only the service's address is the test's.
    shell::AppHandlePtr make_copy() {
        return std::make_shared<RecordingApp>(config_for_the_service(), case_dir_ / "scripts.txt",
                                              true);
    }
};

TEST_F(StatementFlow, TheCopyRequiresTheStatementAndTrustsTwoKeys) {
    const auto config = make_copy()->config();
    EXPECT_TRUE(config.updater.require_statement);
    EXPECT_EQ(std::ranges::count(config.updater.public_key, ','), 1) << config.updater.public_key;
}

struct StatementCase {
    const char* name;
    int key;             // signed with the build's key 1 or 2, or 0: a key it does not trust
    const char* offered; // the version the answer offers
    // The trusted comment for a package of `size` bytes; empty: minisign's own.
    std::string (*comment)(std::uint64_t size);
    // Changes the signature file after signing; null: nothing.
    std::string (*edit)(const std::string& file) = nullptr;
    const char* error = nullptr; // the "[updater]" line's text; null: installs
};

void PrintTo(const StatementCase& c, std::ostream* os) {
    *os << c.name;
}

std::string released_120(std::uint64_t size) {
    return statement_for("1.2.0", size);
}

class StatementCases : public StatementFlow, public testing::WithParamInterface<StatementCase> {};

TEST_P(StatementCases, InstallOnlyTheOffersOwnPackage) {
    const StatementCase& c = GetParam();
    std::string signature = sign_as(c.key, c.comment(package_.size()));
    if (c.edit)
        signature = c.edit(signature);
    serve_offer(c.offered, signature);
    auto app = make_copy();

    if (!c.error) {
        const auto ran = run_until_the_installer_ran(app);
        ASSERT_TRUE(ran) << "the installer did not run";
        EXPECT_EQ(given_arguments(ran->arguments), "/P /R /UPDATE /ARGS");
        EXPECT_EQ(fs::path(ran->installer).filename(), "setup.exe");
        auto s = scripts();
        ASSERT_FALSE(s.empty());
        EXPECT_EQ(s.front(), announcement_script(c.offered));
        EXPECT_EQ(s.back(), installing_script);
        return;
    }

    const std::string line = run_task(app);
    EXPECT_EQ(line, "[updater] " + std::string(c.error) + "\n");
    EXPECT_FALSE(fs::exists(record())) << "the installer was started";
    EXPECT_TRUE(fs::is_empty(case_dir_ / "tmp")) << "a refused package was written out";
    // The whole package came, and was then refused: the page was told it is
    // being installed, then handed over.
    auto s = scripts();
    ASSERT_GE(s.size(), 3u);
    EXPECT_EQ(s.front(), announcement_script(c.offered));
    auto progress = progress_after_announcement(s);
    ASSERT_FALSE(progress.percents.empty());
    EXPECT_EQ(progress.percents.back(), 100);
    EXPECT_EQ(
        std::vector<std::string>(s.begin() + progress.end, s.end()),
        (std::vector<std::string>{std::string(installing_script), std::string(hand_over_script)}));
}

INSTANTIATE_TEST_SUITE_P(
    Signed, StatementCases,
    testing::Values(
        StatementCase{"TheFirstKeysReleaseInstalls", 1, "1.2.0", released_120},
        StatementCase{"TheSecondKeysReleaseInstalls", 2, "1.2.0", released_120},
        // A genuinely signed old package, offered as a newer version.
        StatementCase{"AnOldPackageOfferedAsNewer", 1, "9.9.9",
                      [](std::uint64_t size) { return statement_for("1.0.0", size); }, nullptr,
                      "the signed release statement's field `version` is \"1.0.0\" but the "
                      "offered version is \"9.9.9\""},
        StatementCase{
            "AnotherAppsPackage", 2, "1.2.0",
            [](std::uint64_t size) { return statement_for("1.2.0", size, "app", "com.other.app"); },
            nullptr,
            "the signed release statement's field `app` is \"com.other.app\" but this "
            "program is \"com.quorvan.app\""},
        StatementCase{
            "AnotherTargetsPackage", 1, "1.2.0",
            [](std::uint64_t size) { return statement_for("1.2.0", size, "target", "linux"); },
            nullptr,
            "the signed release statement's field `target` is \"linux\" but this "
            "program runs on \"windows\""},
        StatementCase{
            "AnotherArchsPackage", 1, "1.2.0",
            [](std::uint64_t size) { return statement_for("1.2.0", size, "arch", "aarch64"); },
            nullptr,
            "the signed release statement's field `arch` is \"aarch64\" but this "
            "program is built for \"x86_64\""},
        StatementCase{
            "AnotherKindsPackage", 1, "1.2.0",
            [](std::uint64_t size) { return statement_for("1.2.0", size, "kind", "msi"); }, nullptr,
            "the signed release statement's field `kind` is \"msi\" but this program "
            "installs packages of kind \"nsis\""},
        StatementCase{"MinisignsOwnComment", 1, "1.2.0",
                      [](std::uint64_t) { return std::string(); }, nullptr,
                      "the signed release statement is missing: the trusted comment does not "
                      "start with \"quorvan-release \""},
        StatementCase{"AKeyTheBuildDoesNotTrust", 0, "1.2.0", released_120, nullptr,
                      "The signature was created with a different key than the one provided"},
        // The global signature covers the statement.
        StatementCase{"AStatementChangedAfterSigning", 1, "9.9.9", released_120,
                      [](const std::string& file) {
                          std::string edited = file;
                          const auto at = edited.find("version=1.2.0");
                          if (at != std::string::npos)
                              edited.replace(at, 13, "version=9.9.9");
                          return edited;
                      },
                      "The signature verification failed"}),
    [](const auto& info) { return std::string(info.param.name); });

// The statement's size against the bytes received: a package that came
// shorter or longer than the one signed for is refused by its size, even when
// the bytes themselves are the ones signed.
TEST_F(StatementFlow, ASizeOtherThanTheBytesReceivedIsRefused) {
    const std::uint64_t size = package_.size();
    for (const std::uint64_t stated : {size + 1, size - 1}) {
        SCOPED_TRACE(stated);
        serve_offer("1.2.0", sign_as(1, statement_for("1.2.0", stated)));
        fs::remove(case_dir_ / "scripts.txt");
        EXPECT_EQ(run_task(make_copy()), "[updater] the signed release statement's field `size` "
                                         "is " +
                                             std::to_string(stated) + " but " +
                                             std::to_string(size) + " bytes were received\n");
        EXPECT_FALSE(fs::exists(record())) << "the installer was started";
        EXPECT_TRUE(fs::is_empty(case_dir_ / "tmp"));
    }
}

} // namespace
} // namespace quorvan::updater
