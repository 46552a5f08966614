/*
 * Rehearses an update check on a finished release: the JSON is parsed and decoded, its version and
 * URL are compared with the expected ones, and a platform entry is selected for several key lists.
 * Each distinct signature found that way is then run over the installer, and its trusted comment
 * is checked against the version and the byte count. The first mismatch ends the work with an
 * error that carries a common prefix.
 */
#include "release_check.hpp"

#include "file_chunks.hpp"
#include "latest_json.hpp"
#include "updater/signature_verifier.hpp"
#include "updater/update_manifest.hpp"
#include "url/url.hpp"

#include <algorithm>
#include <vector>

namespace quorvan::release {
namespace {

std::string flaw(std::string_view text) {
    return "the answer written would fail in the program: " + std::string(text);
}

// The signature, then its statement as a build that requires one reads it.
std::expected<void, std::string> check_signature(const std::string& signature_b64,
                                                 const std::filesystem::path& installer,
                                                 std::string_view public_key_b64,
                                                 const Version& offered) {
    // Comes before the installer is opened, so a signature or public key that cannot be prepared
    // fails without reading the file.
    auto prepared = updater::prepare_signature_check(signature_b64, public_key_b64);
    if (!prepared)
        return std::unexpected(flaw(prepared.error().display_text()));
    // Counted from the very chunks fed to the verifier, so the size compared with the statement
    // belongs to the bytes that were verified, not to a separate look at the file.
    std::uint64_t size = 0;
    auto read = for_each_file_chunk(installer, [&](std::span<const std::uint8_t> chunk) {
        prepared->update(chunk);
        size += chunk.size();
    });
    if (!read)
        return std::unexpected(read.error());
    // A prehashed signature needs nothing more than the chunks it was fed.
    if (auto verified = prepared->finish({}); !verified)
        return std::unexpected(flaw(verified.error().display_text()));
    // The trusted comment is interpreted only once finish() has succeeded.
    auto statement = updater::parse_release_statement(prepared->trusted_comment());
    if (!statement)
        return std::unexpected(flaw(statement.error().display_text()));
    // Ties the statement to this release: the expectation is built from the offered version and
    // the counted size, so a valid signature made for another release does not pass on its own.
    if (auto bound =
            updater::check_release_statement(*statement, installer_expectation(offered, size));
        !bound)
        return std::unexpected(flaw(bound.error().display_text()));
    return {};
}

} // namespace

std::expected<void, std::string> check_release(std::string_view latest_json,
                                               std::string_view version, std::string_view url,
                                               const std::filesystem::path& installer,
                                               std::string_view public_key_b64) {
    auto document = updater::parse_manifest_document(latest_json);
    if (!document)
        return std::unexpected(flaw(document.error()));
    auto manifest = updater::decode_update_manifest(*document);
    if (!manifest)
        return std::unexpected(flaw(manifest.error().display_text()));
    auto expected_version = parse_version(version);
    // A version argument that does not parse gives the same error as a mismatch. Parsed values are
    // compared, not their spelling.
    if (!expected_version || manifest->version != *expected_version)
        return std::unexpected(flaw("it does not offer version " + std::string(version)));
    auto expected_url = url::parse_url(url);
    if (!expected_url)
        return std::unexpected(flaw(expected_url.error()));

    // The installer build asks with the whole list; each key is also checked on
    // its own, since another build may ask for the fallback alone.
    std::vector<std::vector<std::string>> asks = {windows_platform_keys()};
    // With two platform keys, for example, asks ends up with three lists: both keys together, then
    // each alone.
    for (const std::string& key : windows_platform_keys())
        asks.push_back({key});
    std::vector<std::string> verified;
    for (const auto& keys : asks) {
        auto entry = updater::select_platform_entry(*manifest, keys);
        if (!entry)
            return std::unexpected(flaw(entry.error().display_text()));
        // Stands before the duplicate test below, so an entry that shares a signature still has
        // its own URL compared.
        if (entry->url != *expected_url)
            return std::unexpected(
                flaw("it names " + entry->url.href() + " instead of " + expected_url->href()));
        if (std::ranges::find(verified, entry->signature) != verified.end())
            continue; // the same signature is read over the installer once
        if (auto checked =
                check_signature(entry->signature, installer, public_key_b64, manifest->version);
            !checked)
            return checked;
        // Recorded only after success. Three asks that lead to one signature therefore cost a
        // single pass over the installer, while a differing signature gets its own.
        verified.push_back(entry->signature);
    }
    return {};
}

} // namespace quorvan::release
