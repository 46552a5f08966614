// The real quorvan-release against keys made by Debian's minisign: what it
// publishes must verify with minisign and decode, select and verify through
// the program's own updater code; whatever it refuses must leave every file as
// it was.
#include "config/semver.hpp"
#include "support/host_command.hpp"
#include "support/test_environment.hpp"
#include "updater/release_statement.hpp"
#include "updater/rfc3339.hpp"
#include "updater/signature_verifier.hpp"
#include "updater/update_manifest.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <sodium.h>
#include <string>
#include <string_view>
#include <vector>

namespace quorvan {
namespace {

namespace fs = std::filesystem;

// Runs the release tool as a separate process in a fresh work folder and judges it by its exit
// status, its error line and the files it leaves. Each fixture builds an installer, a minisign key
// pair and an empty site folder. Accepted runs are checked twice, with the minisign command and by
// feeding latest.json and the signature through the updater's parsing, selection and verification.
// Refused runs go through one helper that compares the whole work folder before and after. The
// password variable belongs to the process environment, so set-up and tear-down both clear it.
constexpr std::string_view tool = QUORVAN_RELEASE_TOOL;
constexpr std::string_view installer_name = "Quorvan-1.2.0-setup.exe";
constexpr std::string_view download_url = "https://downloads.example.com/Quorvan-1.2.0-setup.exe";
constexpr std::string_view password = "correct horse 7";
constexpr std::string_view password_variable = "QUORVAN_RELEASE_PASSWORD";

// Binary mode keeps line ends and non-text bytes as they are, which the signature and hash
// comparisons need. A file that cannot be opened reads as an empty string.
std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Creates the parent folders first, so a test can write into a folder that does not exist yet, and
// replaces whatever content the file had.
void write_text(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A newline ends a line instead of separating two, so "a\n" gives one line and empty text gives
// none; a last line without a newline still counts. The one-line and four-line checks on the
// tool's output depend on this.
std::vector<std::string> lines_of(std::string_view text) {
    std::vector<std::string> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        lines.emplace_back(text.substr(0, end));
        text.remove_prefix(end == text.npos ? text.size() : end + 1);
    }
    return lines;
}

// The length sodium reports includes the terminating NUL, which the string must have room for
// while encoding and which pop_back then drops: 3 bytes report 5, and 4 characters are returned.
std::string to_base64(std::string_view bytes) {
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.pop_back();
    return out;
}

// Decoded bytes are fewer than the characters they come from, so the text's own size is room
// enough until the resize. Text that is not base64 to its end gives an empty string, which then
// fails the caller's size or prefix check.
std::string from_base64(std::string_view text) {
    std::string out(text.size(), '\0');
    std::size_t length = 0;
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                          text.size(), nullptr, &length, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0)
        return {};
    out.resize(length);
    return out;
}

// Every file under `root` by its relative path, with its content's hash: a
// refusal must leave this as it found it.
std::map<std::string, std::size_t> snapshot(const fs::path& root) {
    // Paths are relative and content is hashed, so two snapshots differ when a regular file is
    // added, removed, renamed or changed. Hashes are compared within one run of the program, where
    // std::hash gives equal values for equal text.
    std::map<std::string, std::size_t> files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            files[fs::relative(entry.path(), root).string()] =
                std::hash<std::string>{}(read_text(entry.path()));
    return files;
}

std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no fixed order. Sorting by byte value puts capitals first, so the
    // installer and its .minisig come before latest.json in the expected lists.
    std::sort(names.begin(), names.end());
    return names;
}

// The key file's key line decoded, changed and encoded again.
void edit_key_line(const fs::path& key, const std::function<void(std::string&)>& edit) {
    auto lines = lines_of(read_text(key));
    std::string raw = from_base64(lines.at(1));
    ASSERT_EQ(raw.size(), 158u);
    edit(raw);
    lines.at(1) = to_base64(raw);
    write_text(key, lines.at(0) + "\n" + lines.at(1) + "\n");
}

// Offsets in the decoded secret key: algorithms, salt, limits, then the block.
constexpr std::size_t key_id_at = 54, seed_at = 62, public_half_at = 94;

// Whole seconds, the same unit as the statement's timestamp, so a release made within the second
// in which the test started still satisfies started <= timestamp.
std::int64_t now_seconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Status starts at -1 so that a run that was not filled in cannot pass for a success, which is 0.
struct ToolRun {
    int status = -1;
    std::string out, err;
};

// Each test has its own work folder with build/ for the installer, keys/ for the key pair and
// site/ as the folder to publish into. Keeping build/ and site/ apart means a normal run has to
// copy the installer.
class ReleaseToolTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directories(QUORVAN_RELEASE_WORK_DIR);
        work_ = test::make_unique_folder(QUORVAN_RELEASE_WORK_DIR, "work-");
        // A password already set in the environment of whoever runs the tests would otherwise
        // reach the tool and take the place of standard input.
        test::set_environment_variable(std::string(password_variable), std::nullopt);
        // A few MiB that do not end on a chunk boundary.
        std::mt19937 random(7);
        // The size is 3145728 + 4099 = 3149827 bytes, an odd number, so no even chunk size divides
        // it. The fixed seed gives the same bytes in every run.
        std::string bytes(3 * 1024 * 1024 + 4099, '\0');
        for (char& c : bytes)
            c = static_cast<char>(random());
        write_text(installer(), bytes);
        make_key_pair(work_ / "keys", std::nullopt);
        // The tool refuses an --out folder that does not exist, so the fixture has to make it.
        fs::create_directories(site());
    }
    // The variable would outlive the test within this process and reach the next one. Removal
    // reports into an error code, so a file that cannot be deleted does not throw out of
    // tear-down.
    void TearDown() override {
        test::set_environment_variable(std::string(password_variable), std::nullopt);
        std::error_code ignored;
        fs::remove_all(work_, ignored);
    }

    fs::path installer() const { return work_ / "build" / installer_name; }
    fs::path site() const { return work_ / "site"; }
    fs::path secret_key() const { return work_ / "keys" / "minisign.key"; }
    fs::path public_key() const { return work_ / "keys" / "minisign.pub"; }

    // minisign.key and minisign.pub in `folder`; with a password when given.
    static void make_key_pair(const fs::path& folder, std::optional<std::string_view> with) {
        fs::create_directories(folder);
        std::vector<std::string> argv = {"minisign", "-G",
                                         "-p",       (folder / "minisign.pub").string(),
                                         "-s",       (folder / "minisign.key").string()};
        // minisign asks for a new password and then for its confirmation, hence the same line
        // twice. Without a password, -W makes an unencrypted key and nothing needs to be typed.
        std::string input;
        if (with)
            input = std::string(*with) + "\n" + std::string(*with) + "\n";
        else
            argv.push_back("-W");
        const auto made = test::run_host_command(argv, {.cwd = "", .input = input});
        ASSERT_EQ(made.status, 0) << made.err;
    }

    // Every flag is followed by its value, which lets a test replace one value by looking for its
    // flag. No --public-key is passed, so the tool has to find the .pub beside the secret key. The
    // installer name and URL stay the same whatever version is asked for.
    std::vector<std::string> release_args(std::string_view version = "1.2.0") const {
        return {"--installer",  installer().string(),
                "--version",    std::string(version),
                "--url",        std::string(download_url),
                "--secret-key", secret_key().string(),
                "--out",        site().string()};
    }

    // The tool's path goes in front of the arguments. Input is passed as the whole of standard
    // input, so an empty string means there is no password to read there.
    static ToolRun run_tool(const std::vector<std::string>& args, std::string input = {},
                            const fs::path& cwd = {}) {
        std::vector<std::string> argv = {std::string(tool)};
        argv.insert(argv.end(), args.begin(), args.end());
        const auto ran = test::run_host_command(argv, {.cwd = cwd.string(), .input = input});
        return {ran.status, ran.out, ran.err};
    }

    // No signature path is passed, so minisign looks for the file's name with .minisig added. This
    // therefore also proves that the signature lies beside the file.
    static void expect_minisign_accepts(const fs::path& pub, const fs::path& file) {
        const auto checked =
            test::run_host_command({"minisign", "-V", "-p", pub.string(), "-m", file.string()});
        EXPECT_EQ(checked.status, 0) << checked.out << checked.err;
    }

    // Runs the tool expecting a refusal: status 1, one line naming it and the
    // reason, and no file added, changed or removed anywhere in the work folder.
    void expect_refused(const std::vector<std::string>& args, std::string_view reason,
                        const std::string& input = {}) {
        // Taken after the caller has damaged keys or written notes, so those preparations are part
        // of the state that must survive. It covers the keys and the installer as well as the site
        // folder.
        const auto before = snapshot(work_);
        const auto ran = run_tool(args, input);
        EXPECT_EQ(ran.status, 1) << ran.out << ran.err;
        EXPECT_TRUE(ran.err.starts_with("quorvan-release: ")) << ran.err;
        EXPECT_EQ(lines_of(ran.err).size(), 1u) << ran.err;
        EXPECT_NE(ran.err.find(reason), std::string::npos) << ran.err;
        EXPECT_EQ(snapshot(work_), before);
    }

    // Root of everything a test writes, and the folder that the snapshots cover.
    fs::path work_;
};

// Uses EXPECT because ASSERT cannot return from a function that has a result. On failure it hands
// back an empty manifest, so the caller's comparisons fail in the ordinary way without reading a
// missing value.
updater::UpdateManifest decode_published(const fs::path& latest) {
    auto document = updater::parse_manifest_document(read_text(latest));
    EXPECT_TRUE(document.has_value()) << document.error();
    if (!document)
        return {};
    auto manifest = updater::decode_update_manifest(*document);
    EXPECT_TRUE(manifest.has_value()) << manifest.error().display_text();
    return manifest.value_or(updater::UpdateManifest{});
}

TEST_F(ReleaseToolTest, PublishesWhatMinisignAndTheProgramAccept) {
    // A non-ASCII letter and line breaks must come through the JSON unchanged; the decoded notes
    // are compared with this exact text.
    const std::string notes = "Novità:\n- the window remembers its size\n";
    write_text(work_ / "notes.txt", notes);
    auto args = release_args();
    args.insert(args.end(), {"--notes", (work_ / "notes.txt").string()});
    // Read before the run, it is the lower limit for the statement's timestamp; a second reading
    // after the run is the upper one.
    const std::int64_t started = now_seconds();
    const auto ran = run_tool(args);
    ASSERT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.err, "");

    // The installer and its signature are copied into the folder, which holds
    // nothing else: no temporary file is left behind.
    const std::string name(installer_name);
    EXPECT_EQ(names_in(site()), (std::vector<std::string>{name, name + ".minisig", "latest.json"}));
    EXPECT_EQ(read_text(site() / name), read_text(installer()));
    expect_minisign_accepts(public_key(), installer());
    expect_minisign_accepts(public_key(), site() / name);

    const std::string signature = read_text(site() / (name + ".minisig"));
    // The same signature text is also left beside the original installer in build/, not just
    // beside the published copy.
    EXPECT_EQ(read_text(installer().string() + ".minisig"), signature);
    const auto lines = lines_of(signature);
    // The lines are indexed below, so a wrong count has to end the test here.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_TRUE(signature.ends_with("\n"));
    EXPECT_EQ(lines[0], "untrusted comment: signature from quorvan-release secret key");
    EXPECT_TRUE(from_base64(lines[1]).starts_with("ED")) << "not prehashed";
    // The trusted comment is the release statement, with the bytes signed.
    const std::string comment = "trusted comment: ";
    ASSERT_TRUE(lines[2].starts_with(comment)) << lines[2];
    const auto statement = updater::parse_release_statement(lines[2].substr(comment.size()));
    ASSERT_TRUE(statement.has_value()) << statement.error().text;
    // The full text is compared, so field order and spacing count too. The timestamp cannot be
    // known beforehand: it is taken from the parsed statement here and checked against the clock
    // just below.
    EXPECT_EQ(lines[2].substr(comment.size()),
              "quorvan-release 1 app=com.quorvan.app target=windows arch=x86_64 kind=nsis "
              "version=1.2.0 size=" +
                  std::to_string(fs::file_size(installer())) +
                  " timestamp=" + std::to_string(statement->timestamp));
    const auto timestamp = static_cast<std::int64_t>(statement->timestamp);
    EXPECT_GE(timestamp, started);
    EXPECT_LE(timestamp, now_seconds());

    const auto manifest = decode_published(site() / "latest.json");
    EXPECT_EQ(manifest.version, parse_version("1.2.0").value());
    EXPECT_EQ(manifest.notes, notes);
    ASSERT_TRUE(manifest.pub_date.has_value());
    // Ten characters of date, "T", eight of time and "Z" make 20, so fractional seconds or a
    // numeric offset would show as a longer text.
    EXPECT_EQ(manifest.pub_date->text.size(), 20u) << manifest.pub_date->text; // seconds, "Z"
    // The manifest's date and the signed statement must name the same second.
    EXPECT_EQ(manifest.pub_date->utc.time_since_epoch().count(), timestamp);
    ASSERT_TRUE(manifest.platforms.has_value());
    EXPECT_EQ(manifest.platforms->size(), 2u);

    // Each key as the program asks for it: the installer build's list, and the
    // plain platform on its own.
    const std::string installer_bytes = read_text(installer());
    // The updater takes the whole .pub text, comment line included, encoded once more in base64.
    // The manifest's signature is wrapped the same way, around the whole .minisig text.
    const std::string public_key_b64 = to_base64(read_text(public_key()));
    // The first list prefers the nsis entry and the second can match just the plain one, so
    // between them both published entries are checked for the same URL and signature.
    for (const std::vector<std::string>& keys :
         {std::vector<std::string>{"windows-x86_64-nsis", "windows-x86_64"},
          std::vector<std::string>{"windows-x86_64"}}) {
        SCOPED_TRACE(keys.front());
        const auto entry = updater::select_platform_entry(manifest, keys);
        ASSERT_TRUE(entry.has_value()) << entry.error().display_text();
        EXPECT_EQ(entry->url.href(), download_url);
        EXPECT_EQ(entry->signature, to_base64(signature));
        const auto verified = updater::verify_package_signature(
            {reinterpret_cast<const std::uint8_t*>(installer_bytes.data()), installer_bytes.size()},
            entry->signature, public_key_b64);
        EXPECT_TRUE(verified.has_value()) << verified.error().display_text();
        // A build that requires the statement finds it is the offer's.
        const updater::ExpectedRelease strict_build{.app = "com.quorvan.app",
                                                    .target = "windows",
                                                    .arch = "x86_64",
                                                    .kind = "nsis",
                                                    .version = to_string(manifest.version),
                                                    .size = installer_bytes.size()};
        // Ties the pieces together: the statement comes from the signature, the version from the
        // manifest and the size from the installer's bytes.
        const auto bound = updater::check_release_statement(*statement, strict_build);
        EXPECT_TRUE(bound.has_value()) << bound.error().display_text();
    }
}

TEST_F(ReleaseToolTest, PublishesInTheCurrentFolderWithoutCopyingAnInstallerAlreadyThere) {
    // Moves the installer instead of copying it, so the one in the site folder is the only one.
    // The run below names it by a relative path and leaves out --out, so both resolve against the
    // current folder.
    fs::rename(installer(), site() / installer_name);
    const auto ran =
        run_tool({"--installer", std::string(installer_name), "--version", "1.2.0", "--url",
                  std::string(download_url), "--secret-key", secret_key().string()},
                 {}, site());
    ASSERT_EQ(ran.status, 0) << ran.err;
    const std::string name(installer_name);
    EXPECT_EQ(names_in(site()), (std::vector<std::string>{name, name + ".minisig", "latest.json"}));
    expect_minisign_accepts(public_key(), site() / name);
    EXPECT_EQ(decode_published(site() / "latest.json").version, parse_version("1.2.0").value());
}

TEST_F(ReleaseToolTest, OffersOnlyAVersionNewerThanThePublishedOne) {
    struct Case {
        std::string_view version;
        bool allow_same;
        // Empty when the version must be accepted, otherwise words that the error line must
        // contain.
        std::optional<std::string_view> refusal;
    };
    // All are compared with a published 1.2.0. 1.10.0 is newer because 10 > 2, though as text it
    // would sort before 1.2.0. --allow-same lets an equal version through but not an older one, as
    // both 1.1.9 cases show.
    const Case cases[] = {
        {"1.2.1", false, std::nullopt}, {"1.10.0", false, std::nullopt}, // numbers, not text
        {"1.2.0", true, std::nullopt},  {"1.2.0", false, "already offers"},
        {"1.1.9", false, "older"},      {"1.1.9", true, "older"},
        {"1.2.0-rc.1", true, "older"}, // a pre-release comes before its release
    };
    ASSERT_EQ(run_tool(release_args("1.2.0")).status, 0);
    const std::string published = read_text(site() / "latest.json");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.version) + (c.allow_same ? " --allow-same" : ""));
        // An accepted case replaces latest.json, so it is put back each time. Otherwise 1.2.0 with
        // --allow-same would be measured against the 1.10.0 published just before it and be
        // refused as older.
        write_text(site() / "latest.json", published);
        auto args = release_args(c.version);
        if (c.allow_same)
            args.push_back("--allow-same");
        if (c.refusal) {
            expect_refused(args, *c.refusal);
            continue;
        }
        const auto ran = run_tool(args);
        EXPECT_EQ(ran.status, 0) << ran.err;
        EXPECT_EQ(decode_published(site() / "latest.json").version,
                  parse_version(c.version).value());
        expect_minisign_accepts(public_key(), site() / installer_name);
    }
}

TEST_F(ReleaseToolTest, RefusesBadInputAndWritesNothing) {
    // A second valid pair, made before any snapshot, supplies public keys that are well formed but
    // belong to another secret key.
    make_key_pair(work_ / "other", std::nullopt);
    struct Case {
        std::string_view name;
        // Changes the arguments, the files or both, after the defaults are restored and before the
        // snapshot is taken.
        std::function<void(std::vector<std::string>&)> prepare;
        std::string_view reason;
    };
    // Replaces the value that follows a flag. The flag must already be in the arguments, since one
    // that is absent is not added.
    auto set = [](std::vector<std::string>& args, std::string_view flag, std::string value) {
        for (std::size_t i = 0; i + 1 < args.size(); ++i)
            if (args[i] == flag)
                args[i + 1] = std::move(value);
    };
    // Turns an edit of the decoded key bytes into a prepare step. The edit is captured by value
    // because the step runs later, from the table.
    auto damage_key = [&](std::function<void(std::string&)> edit) {
        return [this, edit](std::vector<std::string>&) { edit_key_line(secret_key(), edit); };
    };
    const Case cases[] = {
        {"two-part version", [&](auto& a) { set(a, "--version", "1.2"); }, "invalid version"},
        {"prefixed version", [&](auto& a) { set(a, "--version", "v1.2.0"); }, "invalid version"},
        {"leading zero", [&](auto& a) { set(a, "--version", "1.02.0"); }, "invalid version"},
        {"http URL", [&](auto& a) { set(a, "--url", "http://downloads.example.com/a.exe"); },
         "https"},
        {"http to localhost", [&](auto& a) { set(a, "--url", "http://localhost:8080/a.exe"); },
         "https"},
        {"ftp URL", [&](auto& a) { set(a, "--url", "ftp://downloads.example.com/a.exe"); },
         "https"},
        {"no URL at all", [&](auto& a) { set(a, "--url", "Quorvan-1.2.0-setup.exe"); },
         "invalid URL"},
        {"another key's .pub given",
         [&](auto& a) {
             a.insert(a.end(), {"--public-key", (work_ / "other" / "minisign.pub").string()});
         },
         "does not belong"},
        {"another key's .pub beside the key",
         [&](auto&) {
             // The same mismatch reached by the other route: no option is given, so the tool picks
             // up the wrong key from beside the secret one.
             fs::copy_file(work_ / "other" / "minisign.pub", public_key(),
                           fs::copy_options::overwrite_existing);
         },
         "does not belong"},
        // Only verifying the signature tells this one apart.
        {"another key's .pub carrying this key's id",
         [&](auto&) {
             auto ours = lines_of(read_text(public_key()));
             auto theirs = lines_of(read_text(work_ / "other" / "minisign.pub"));
             // A decoded public key holds 2 bytes of algorithm, 8 of key id and then the key
             // itself. Copying just bytes 2 to 9 makes the ids agree while the key stays the other
             // pair's, so comparing ids cannot catch it.
             std::string raw = from_base64(theirs.at(1));
             const std::string id = from_base64(ours.at(1)).substr(2, 8);
             raw.replace(2, 8, id);
             write_text(public_key(), ours.at(0) + "\n" + to_base64(raw) + "\n");
         },
         "signature verification failed"},
        {"no .pub beside the key", [&](auto&) { fs::remove(public_key()); }, "public key"},
        {"key line cut short",
         [&](auto&) {
             // 158 bytes encode to 212 characters. The first 100 are whole groups of four and
             // still decode, to 75 bytes, so it is the length that has to be refused and not the
             // base64.
             const auto lines = lines_of(read_text(secret_key()));
             write_text(secret_key(), lines[0] + "\n" + lines[1].substr(0, 100) + "\n");
         },
         "secret key"},
        {"no comment line",
         [&](auto&) { write_text(secret_key(), lines_of(read_text(secret_key()))[1] + "\n"); },
         "secret key"},
        {"unknown signature algorithm", damage_key([](std::string& raw) { raw[1] = 'D'; }),
         "unsupported"},
        {"flipped seed byte", damage_key([](std::string& raw) { raw[seed_at + 5] ^= 0x10; }),
         "damaged"},
        {"flipped public half byte",
         damage_key([](std::string& raw) { raw[public_half_at + 31] ^= 0x01; }), "damaged"},
        {"flipped key id byte", damage_key([](std::string& raw) { raw[key_id_at] ^= 0x01; }),
         "does not belong"},
        {"unreadable latest.json", [&](auto&) { write_text(site() / "latest.json", "{\"vers"); },
         "cannot read the existing"},
        {"latest.json without a version",
         [&](auto&) { write_text(site() / "latest.json", R"({"platforms": {}})"); },
         "cannot read the existing"},
        {"notes that are not UTF-8",
         [&](auto& a) {
             // 0xE9 opens a three-byte UTF-8 sequence, but a newline follows it where a
             // continuation byte is required.
             write_text(work_ / "notes.txt", "caf\xe9\n");
             a.insert(a.end(), {"--notes", (work_ / "notes.txt").string()});
         },
         "UTF-8"},
        {"missing installer",
         [&](auto& a) { set(a, "--installer", (work_ / "none.exe").string()); }, "not a file"},
        {"missing folder", [&](auto& a) { set(a, "--out", (work_ / "none").string()); },
         "does not exist"},
        {"unknown option", [&](auto& a) { a.push_back("--sign-only"); }, "unknown option"},
    };
    // Both key files are kept as text because several cases overwrite or delete them.
    const std::string pristine_key = read_text(secret_key());
    const std::string pristine_pub = read_text(public_key());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        write_text(secret_key(), pristine_key);
        write_text(public_key(), pristine_pub);
        // Without latest.json there is no published version to compare with, so a leftover from an
        // earlier case cannot cause the refusal. Removing a file that is not there is no error.
        fs::remove(site() / "latest.json");
        fs::remove(work_ / "notes.txt");
        auto args = release_args();
        c.prepare(args);
        expect_refused(args, c.reason);
    }
}

// Runs the inherited helpers against a password-protected pair placed at the same paths. The old
// folder goes first because minisign does not overwrite an existing secret key unless forced.
class PasswordKeyTest : public ReleaseToolTest {
  protected:
    void SetUp() override {
        ReleaseToolTest::SetUp();
        fs::remove_all(work_ / "keys");
        make_key_pair(work_ / "keys", password);
    }
};

TEST_F(PasswordKeyTest, TakesThePasswordFromTheEnvironmentOrStandardInput) {
    struct Case {
        std::string_view route;
        // No value means the variable is removed from the environment, which is different from
        // setting it to an empty string.
        std::optional<std::string> variable;
        std::string input;
    };
    // Each case offers the password by one route and leaves the other empty, so a success shows
    // that this route was read. In the CRLF case the carriage return must not count as part of the
    // password.
    const Case cases[] = {
        {"environment", std::string(password), ""},
        {"standard input", std::nullopt, std::string(password) + "\n"},
        {"standard input, CRLF", std::nullopt, std::string(password) + "\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.route);
        // Every case publishes 1.2.0 without --allow-same, so a latest.json left by the case
        // before would make the tool refuse.
        fs::remove_all(site());
        fs::create_directories(site());
        test::set_environment_variable(std::string(password_variable), c.variable);
        const auto ran = run_tool(release_args(), c.input);
        EXPECT_EQ(ran.status, 0) << ran.err;
        expect_minisign_accepts(public_key(), site() / installer_name);
        expect_minisign_accepts(public_key(), installer());
        // The signature beside the installer lies outside the site folder and is removed
        // separately, so the next case's check cannot pass on this one's signature.
        fs::remove(installer().string() + ".minisig");
    }
}

TEST_F(PasswordKeyTest, RefusesAWrongOrMissingPasswordAndWritesNothing) {
    struct Case {
        std::string_view name;
        std::optional<std::string> variable;
        std::string input;
        std::string_view reason;
    };
    // The first wrong password differs from the real one in its last character. In the environment
    // case the right password waits on standard input, so falling back to it would turn the
    // expected refusal into a success.
    const Case cases[] = {
        {"wrong on standard input", std::nullopt, "correct horse 8\n", "wrong password"},
        // The variable, when set, is the password; standard input is not read.
        {"wrong in the environment", "correct horse", std::string(password) + "\n",
         "wrong password"},
        {"none at all", std::nullopt, "", "no password"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::set_environment_variable(std::string(password_variable), c.variable);
        expect_refused(release_args(), c.reason, c.input);
    }
}

TEST_F(PasswordKeyTest, RefusesADamagedSealedKeyWhateverThePassword) {
    // Under scrypt the block's damage shows as a checksum that does not match.
    edit_key_line(secret_key(), [](std::string& raw) { raw[seed_at + 3] ^= 0x40; });
    // The right password is supplied, so the refusal has to come from the changed byte, and the
    // message must say damaged instead of blaming the password.
    test::set_environment_variable(std::string(password_variable), std::string(password));
    expect_refused(release_args(), "damaged");
}

TEST_F(ReleaseToolTest, HelpPrintsTheUsage) {
    // Asking for help needs none of the other options and must leave the work folder untouched.
    // The usage is expected on standard output with status 0.
    const auto before = snapshot(work_);
    const auto ran = run_tool({"--help"});
    EXPECT_EQ(ran.status, 0);
    for (std::string_view option :
         {"--installer FILE", "--version V", "--url URL", "--secret-key", "--public-key", "--notes",
          "--out DIR", "--allow-same", "QUORVAN_RELEASE_PASSWORD",
          "quorvan-release 1 app=", "QUORVAN_UPDATER_REQUIRE_STATEMENT"})
        EXPECT_NE(ran.out.find(option), std::string::npos) << option;
    EXPECT_EQ(snapshot(work_), before);
}

} // namespace
} // namespace quorvan
