/*
 * Turns the parsed options into the published files of one release. Control runs through a chain
 * of steps that each return a value or an error text, and the first error ends it: version, URL,
 * paths, the version already published, notes, then the keys. After that the installer is signed,
 * the answer is built around the signature, and the outputs are staged under temporary names and
 * checked. The loop at the end of make_release is where they take their final names.
 */
#include "make_release.hpp"

#include "base64_text.hpp"
#include "file_chunks.hpp"
#include "file_signature.hpp"
#include "latest_json.hpp"
#include "password_input.hpp"
#include "release_check.hpp"
#include "secret_key_file.hpp"
#include "staged_file.hpp"
#include "text/utf8_path.hpp"
#include "text/utf8_repair.hpp"
#include "updater/signature_files.hpp"
#include "url/url.hpp"

#include <cstdio>
#include <sodium.h>

namespace quorvan::release {
namespace {

namespace fs = std::filesystem;

std::string quoted(const fs::path& path) {
    return "\"" + path_to_utf8(path) + "\"";
}

// minisign names a key by its id read as a little-endian number, in hex.
std::string key_id_text(std::span<const std::uint8_t, 8> id) {
    std::string text;
    // The test runs before the decrement, so the unsigned index stops after 0 without wrapping.
    // The bytes 01 02 03 04 05 06 07 08 give 0807060504030201.
    for (std::size_t i = id.size(); i-- > 0;) {
        // Two hex digits and the NUL that snprintf adds.
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02X", id[i]);
        text += digits;
    }
    return text;
}

std::expected<Version, std::string> checked_version(std::string_view text) {
    auto version = parse_version(text);
    if (!version)
        return std::unexpected("invalid version \"" + std::string(text) + "\": " + version.error());
    return version;
}

// The UTF-8 check comes first because the later messages quote the URL, and because it ends up in
// JSON, which cannot be written from other bytes.
std::expected<void, std::string> check_url(std::string_view text) {
    if (!is_valid_utf8(text))
        return std::unexpected("the URL is not UTF-8 text");
    auto url = url::parse_url(text);
    if (!url)
        return std::unexpected("invalid URL \"" + std::string(text) + "\": " + url.error());
    if (url->scheme != "https")
        return std::unexpected("the URL must use https, not " + url->scheme + ": " +
                               std::string(text));
    return {};
}

// An older version is never offered again; the same one only when asked.
std::expected<void, std::string>
check_newer_than_published(const fs::path& latest, const Version& version, bool allow_same) {
    std::error_code error;
    // Looks at the link itself, so a dangling link counts as an existing answer and fails in the
    // read below instead of passing for a first release. A status that cannot be determined goes
    // on to the read as well.
    const auto status = fs::symlink_status(latest, error);
    if (status.type() == fs::file_type::not_found)
        return {};
    auto published = read_offered_version(latest);
    if (!published)
        return std::unexpected("cannot read the existing " + quoted(latest) + ": " +
                               published.error());
    // With 1.2.0 published, 1.3.0 passes here, 1.1.0 is refused below whatever allow_same says,
    // and 1.2.0 reaches the last test because neither version is newer.
    if (is_newer_version(version, *published))
        return {};
    if (is_newer_version(*published, version))
        return std::unexpected("version " + to_string(version) + " is older than " +
                               to_string(*published) + ", which " + quoted(latest) +
                               " already offers");
    if (!allow_same)
        return std::unexpected("version " + to_string(version) + " is what " + quoted(latest) +
                               " already offers (--allow-same to publish it again)");
    return {};
}

// No file gives nullopt, which leaves the notes out of the answer; an empty file gives an empty
// string, which is still written.
std::expected<std::optional<std::string>, std::string>
read_notes(const std::optional<fs::path>& file) {
    if (!file)
        return std::nullopt;
    auto text = read_small_file(*file);
    if (!text)
        return std::unexpected("cannot read the notes: " + text.error());
    if (!is_valid_utf8(*text))
        return std::unexpected("the notes " + quoted(*file) + " are not UTF-8 text");
    return *text;
}

// minisign.key becomes minisign.pub. Any other name keeps its ending and gains one: release
// becomes release.pub, and a.sec becomes a.sec.pub.
fs::path default_public_key(const fs::path& secret_key) {
    fs::path public_key = secret_key;
    if (public_key.extension() == ".key")
        public_key.replace_extension(".pub");
    else
        public_key += ".pub";
    return public_key;
}

struct PublicKeyFile {
    std::string b64; // base64 of the whole file, as the program takes it
    std::array<std::uint8_t, 8> key_id{};
};

std::expected<PublicKeyFile, std::string> read_public_key(const fs::path& file) {
    auto text = read_small_file(file);
    if (!text)
        return std::unexpected("cannot read the public key: " + text.error());
    // The updater's parser takes the base64 of the whole file, so the file is wrapped first. The
    // same text later goes to check_release.
    PublicKeyFile key{to_base64(*text), {}};
    auto parsed = updater::parse_public_key(key.b64);
    if (!parsed)
        return std::unexpected("the public key " + quoted(file) +
                               " is not a minisign public key: " + parsed.error().display_text());
    key.key_id = parsed->key_id;
    return key;
}

// Reads and parses the key file, asks for a password if the key needs one, and unseals the key.
// The file text and the password are wiped as soon as they have been used.
std::expected<SecretKey, std::string> read_secret_key(const fs::path& file) {
    auto text = read_small_file(file);
    if (!text)
        return std::unexpected("cannot read the secret key: " + text.error());
    auto sealed = parse_secret_key_file(*text);
    // Comes before the error test, so the text is wiped whether or not it parsed.
    sodium_memzero(text->data(), text->size());
    if (!sealed)
        return std::unexpected("the secret key " + quoted(file) + ": " + sealed.error());
    std::string password;
    // A key without a password is unsealed with the empty string, and nobody is asked. The prompt
    // gets the file name without its folder.
    if (sealed->needs_password()) {
        auto given = read_password(path_to_utf8(file.filename()));
        if (!given)
            return std::unexpected(given.error());
        password = std::move(*given);
    }
    auto key = unseal_secret_key(*sealed, password);
    // Also placed before the error test, so a wrong password is wiped too.
    sodium_memzero(password.data(), password.size());
    if (!key)
        return std::unexpected("the secret key " + quoted(file) + ": " + key.error());
    return key;
}

// Returns the file written and finished but not committed; make_release commits it once every
// other output is staged as well.
std::expected<StagedFile, std::string> stage_text(const fs::path& path, std::string_view text) {
    auto staged = StagedFile::create(path);
    if (!staged)
        return std::unexpected(staged.error());
    if (auto written = staged->write(text); !written)
        return std::unexpected(written.error());
    if (auto finished = staged->finish(); !finished)
        return std::unexpected(finished.error());
    return staged;
}

std::expected<StagedFile, std::string> stage_copy(const fs::path& from, const fs::path& to) {
    auto staged = StagedFile::create(to);
    if (!staged)
        return std::unexpected(staged.error());
    // Starts out as success. The callback cannot stop the reading, so after a failed write the
    // remaining chunks are skipped and the first write error is kept.
    std::expected<void, std::string> written;
    auto read = for_each_file_chunk(from, [&](std::span<const std::uint8_t> chunk) {
        if (written)
            written = staged->write(chunk);
    });
    // A read error is reported ahead of a write error, and either one comes before finish, so a
    // partial copy is never finished.
    if (!read)
        return std::unexpected(read.error());
    if (!written)
        return std::unexpected(written.error());
    if (auto finished = staged->finish(); !finished)
        return std::unexpected(finished.error());
    return staged;
}

// Every file the release writes, in the order they are renamed into place:
// the answer comes last, so it never names a file that is not there yet. The
// answer is checked against the installer that is published: the copy in the
// folder when one is made, else the installer itself.
std::expected<std::vector<StagedFile>, std::string> stage_outputs(const ReleaseOptions& options,
                                                                  const std::string& signature,
                                                                  const std::string& answer,
                                                                  std::string_view public_key_b64) {
    const fs::path installer_name = options.installer.filename();
    // For a bare name such as setup.exe the parent is empty, which names no folder to compare, so
    // the current one is used.
    fs::path installer_folder = options.installer.parent_path();
    if (installer_folder.empty())
        installer_folder = ".";
    std::error_code error;
    // Compares the folders themselves, not their spelling, so out and ./out count as one. If the
    // comparison fails it returns false, and a copy is made.
    const bool copy_into_folder = !fs::equivalent(installer_folder, options.out_dir, error);
    std::vector<StagedFile> staged;
    if (copy_into_folder) {
        auto copy = stage_copy(options.installer, options.out_dir / installer_name);
        if (!copy)
            return std::unexpected(copy.error());
        // Uses the temporary path because the copy does not have its final name yet.
        if (auto checked = check_release(answer, options.version, options.url,
                                         copy->temporary_path(), public_key_b64);
            !checked)
            return std::unexpected(checked.error());
        staged.push_back(std::move(*copy));
    } else if (auto checked = check_release(answer, options.version, options.url, options.installer,
                                            public_key_b64);
               !checked) {
        return std::unexpected(checked.error());
    }
    // With build/app.exe and the folder pub, the signature goes to build/app.exe.minisig and
    // pub/app.exe.minisig. When the installer already lies in the folder, both would be the same
    // file, so one is staged.
    fs::path beside_installer = options.installer;
    beside_installer += ".minisig";
    fs::path in_folder = options.out_dir / installer_name;
    in_folder += ".minisig";
    for (const fs::path& path : copy_into_folder ? std::vector{beside_installer, in_folder}
                                                 : std::vector{beside_installer}) {
        auto file = stage_text(path, signature);
        if (!file)
            return std::unexpected(file.error());
        staged.push_back(std::move(*file));
    }
    auto answer_file = stage_text(options.out_dir / latest_json_name, answer);
    if (!answer_file)
        return std::unexpected(answer_file.error());
    staged.push_back(std::move(*answer_file));
    return staged;
}

} // namespace

// The order matters: whatever can fail without the secret key is tried first, so nobody types a
// password for a release that a bad version, path or notes file would stop anyway.
std::expected<ReleaseOutcome, std::string> make_release(const ReleaseOptions& options,
                                                        std::int64_t now_unix_seconds) {
    auto version = checked_version(options.version);
    if (!version)
        return std::unexpected(version.error());
    if (auto url = check_url(options.url); !url)
        return std::unexpected(url.error());

    std::error_code error;
    // The overloads with an error code do not throw; a path that cannot be examined counts as not
    // a file, and the same holds for the folder below.
    if (!fs::is_regular_file(options.installer, error))
        return std::unexpected("the installer " + quoted(options.installer) + " is not a file");
    if (!fs::is_directory(options.out_dir, error))
        return std::unexpected("the folder " + quoted(options.out_dir) + " does not exist");
    const fs::path latest = options.out_dir / latest_json_name;
    if (auto newer = check_newer_than_published(latest, *version, options.allow_same); !newer)
        return std::unexpected(newer.error());
    auto notes = read_notes(options.notes);
    if (!notes)
        return std::unexpected(notes.error());

    const fs::path public_key_path =
        options.public_key.value_or(default_public_key(options.secret_key));
    // Read ahead of the secret key, so a missing or malformed public key is reported before the
    // password is asked for.
    auto public_key = read_public_key(public_key_path);
    if (!public_key)
        return std::unexpected(public_key.error());
    auto secret_key = read_secret_key(options.secret_key);
    if (!secret_key)
        return std::unexpected(secret_key.error());
    // Compares only the ids, which catches a mixed-up pair before the installer is hashed. The
    // signature itself is checked with the public key in stage_outputs.
    if (secret_key->key_id != public_key->key_id)
        return std::unexpected("the public key " + quoted(public_key_path) + " (key " +
                               key_id_text(public_key->key_id) +
                               ") does not belong to the secret key (key " +
                               key_id_text(secret_key->key_id) + ")");

    auto signature =
        sign_file(*secret_key, options.installer, installer_statement(*version, now_unix_seconds));
    if (!signature)
        return std::unexpected(signature.error());
    // The version goes in as typed, while the statement carries the parsed version written out by
    // to_string. The signature is the base64 of the whole signature file, not of the raw signature
    // bytes.
    const std::string answer = make_latest_json({.version = options.version,
                                                 .notes = *notes,
                                                 .pub_date = rfc3339_utc(now_unix_seconds),
                                                 .url = options.url,
                                                 .signature_b64 = to_base64(*signature)});
    // From here the outputs exist under temporary names; an error returns before any of them is
    // committed.
    auto staged = stage_outputs(options, *signature, answer, public_key->b64);
    if (!staged)
        return std::unexpected(staged.error());
    ReleaseOutcome outcome{key_id_text(secret_key->key_id), {}};
    // Commits in the staged order: the installer copy if there is one, the signatures, then
    // latest.json. A failed commit ends the loop, so files already committed stay in place, and
    // the answer is not published unless all the others were.
    for (StagedFile& file : *staged) {
        if (auto committed = file.commit(); !committed)
            return std::unexpected(committed.error());
        outcome.written.push_back(file.final_path());
    }
    return outcome;
}

} // namespace quorvan::release
