/*
 * Describes a Windows installer release in the updater's terms, and writes and reads the JSON
 * answer that offers it. One UpdateChecker value feeds the platform keys, the signed statement and
 * the expectation alike, so they agree on app, target, architecture and kind. An existing answer
 * is read back through the updater's own parser and decoder.
 */
#include "latest_json.hpp"

#include "config/app_config.hpp"
#include "file_chunks.hpp"
#include "updater/update_checker.hpp"
#include "updater/update_manifest.hpp"

#include <ctime>
#include <nlohmann/json.hpp>

namespace quorvan::release {

namespace {

updater::UpdateChecker installer_build() {
    updater::UpdateChecker build;
    build.app_id = app_identifier;
    build.os_name = "windows";
    build.arch_name = "x86_64";
    build.package_kind = PackageKind::nsis;
    return build;
}

} // namespace

std::vector<std::string> windows_platform_keys() {
    return updater::platform_keys(installer_build());
}

// The time must not be negative: the cast would wrap it to a huge number.
updater::ReleaseStatement installer_statement(const Version& version, std::int64_t unix_seconds) {
    const updater::UpdateChecker build = installer_build();
    return {.app = build.app_id,
            .target = build.os_name,
            .arch = build.arch_name,
            .kind = std::string(to_text(build.package_kind)),
            .version = to_string(version),
            .size = 0,
            .timestamp = static_cast<std::uint64_t>(unix_seconds)};
}

// The fields match installer_statement, except that the size is the real one and no timestamp is
// set.
updater::ExpectedRelease installer_expectation(const Version& offered, std::uint64_t size) {
    const updater::UpdateChecker build = installer_build();
    return {.app = build.app_id,
            .target = build.os_name,
            .arch = build.arch_name,
            .kind = std::string(to_text(build.package_kind)),
            .version = to_string(offered),
            .size = size};
}

std::string make_latest_json(const ReleaseAnswer& answer) {
    nlohmann::ordered_json entry = {{"url", answer.url}, {"signature", answer.signature_b64}};
    nlohmann::ordered_json platforms = nlohmann::ordered_json::object();
    // Each key gets the same URL and signature, so it does not matter which one a client looks up.
    for (const std::string& key : windows_platform_keys())
        platforms[key] = entry;
    nlohmann::ordered_json root = {{"version", answer.version}};
    // Without notes the key is left out rather than written as null.
    if (answer.notes)
        root["notes"] = *answer.notes;
    root["pub_date"] = answer.pub_date;
    root["platforms"] = std::move(platforms);
    // dump throws on text that is not UTF-8; make_release checks the URL and the notes before they
    // get here.
    return root.dump(2) + "\n";
}

std::string rfc3339_utc(std::int64_t unix_seconds) {
    const std::time_t time = static_cast<std::time_t>(unix_seconds);
    std::tm utc{};
    ::gmtime_r(&time, &utc);
    // A four-digit year needs 20 characters and a NUL; 0 seconds gives 1970-01-01T00:00:00Z.
    char text[32];
    const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return std::string(text, length);
}

std::expected<Version, std::string> read_offered_version(const std::filesystem::path& file) {
    auto text = read_small_file(file);
    if (!text)
        return std::unexpected(text.error());
    auto document = updater::parse_manifest_document(*text);
    if (!document)
        return std::unexpected(file.string() + " is not JSON: " + document.error());
    auto manifest = updater::decode_update_manifest(*document);
    if (!manifest)
        return std::unexpected(file.string() +
                               " is not an update answer: " + manifest.error().display_text());
    return manifest->version;
}

} // namespace quorvan::release
