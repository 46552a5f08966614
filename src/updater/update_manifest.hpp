#pragma once

#include "config/semver.hpp"
#include "updater/available_update.hpp"
#include "updater/update_error.hpp"
#include "url/url.hpp"

#include <cstddef>
#include <expected>
#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvan::updater {

// One value of "platforms".
struct PlatformEntry {
    url::Url url;
    std::string signature;
};

// The update service's answer. `platforms` present is the multi-platform form;
// otherwise `url` and `signature` are both set.
struct UpdateManifest {
    Version version;
    std::optional<std::string> notes;
    std::optional<DateTime> pub_date;
    std::optional<std::map<std::string, PlatformEntry, std::less<>>> platforms;
    std::optional<url::Url> url;
    std::optional<std::string> signature;
};

// An answer body read as JSON. A key of the manifest (or of a platform entry)
// that occurs twice is noted while reading, since the DOM keeps only one of
// them; it makes the document invalid when it is decoded.
struct ManifestDocument {
    nlohmann::json value;
    std::optional<std::string> duplicate_key; // "version" also stands for "name"
};

// Nesting deeper than this is refused as not JSON we can hold: the DOM's copy
// and comparison recurse, and a 1 MiB body could otherwise nest a million deep.
inline constexpr std::size_t max_manifest_nesting = 128;

// Fails with the JSON reader's text when the body is not one JSON value.
std::expected<ManifestDocument, std::string> parse_manifest_document(std::string_view body);

// Errors are of kind answer_decoding.
std::expected<UpdateManifest, UpdateError> decode_update_manifest(const ManifestDocument& document);

struct PackageLocation {
    url::Url url;
    std::string signature;
};

// The single-platform pair, or the entry of the first platform key present.
std::expected<PackageLocation, UpdateError>
select_platform_entry(const UpdateManifest& manifest, const std::vector<std::string>& keys);

} // namespace quorvan::updater
