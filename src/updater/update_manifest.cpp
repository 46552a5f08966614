/*
 * Turns a response body into a checked update manifest and picks the package for the running
 * platform out of it. A streaming reader builds the JSON tree while it watches nesting depth and
 * repeated keys, which the finished tree could no longer show, and the first repeated key travels
 * with the document. Decoding then refuses a repeat and checks types and required fields, and
 * selection looks up the platform keys in the caller's order. Parsing failures are plain texts,
 * while decoding failures are updater errors of the answer_decoding kind.
 */
#include "updater/update_manifest.hpp"

#include "updater/rfc3339.hpp"

#include <array>

namespace quorvan::updater {

using url::parse_url;
using url::Url;

namespace {

using json = nlohmann::json;

// Where a container sits in the manifest; the manifest object, the platform
// map and the platform entries have keys that must not repeat.
enum class Place { manifest, platforms, entry, other };

// "name" is not listed because listed_key turns it into "version" before looking here.
constexpr std::array<std::string_view, 6> manifest_keys{"version",   "notes", "pub_date",
                                                        "platforms", "url",   "signature"};
constexpr std::array<std::string_view, 2> entry_keys{"url", "signature"};

// Gives the name under which a key is counted, or nothing where repeats are let through. "name"
// counts as "version", so a manifest with both is a repeat. The result may point into the key
// passed in, so a caller that keeps it has to copy it.
std::optional<std::string_view> listed_key(Place place, std::string_view key) {
    if (place == Place::manifest) {
        if (key == "name")
            return "version";
        for (std::string_view k : manifest_keys)
            if (k == key)
                return k;
    } else if (place == Place::platforms) {
        // A platform given twice would leave which of its entries counts to
        // the reader's whim.
        return key;
    } else if (place == Place::entry) {
        for (std::string_view k : entry_keys)
            if (k == key)
                return k;
    }
    return std::nullopt;
}

// Builds the DOM as nlohmann's own reader does and watches the keys on the way.
class ManifestReader : public nlohmann::detail::json_sax_dom_parser<json> {
  public:
    using Base = nlohmann::detail::json_sax_dom_parser<json>;

    // The false turns off the base class's own throwing on parse errors, which this reader reports
    // through its error text.
    explicit ManifestReader(json& root) : Base(root, false) {}

    // Hides the base method, which is not virtual; this works because sax_parse is a template that
    // calls the reader by its own type. An object is always open when a key arrives, so there is a
    // frame to look at.
    bool key(json::string_t& name) {
        Frame& frame = frames_.back();
        if (auto listed = listed_key(frame.place, name)) {
            std::string canonical(*listed);
            bool seen = false;
            for (const std::string& k : frame.seen)
                seen = seen || k == canonical;
            // Only the first repeat is remembered and reading goes on, so a syntax error further
            // down is still found and is the one reported.
            if (seen && !duplicate_)
                duplicate_ = canonical;
            else if (!seen)
                frame.seen.push_back(canonical);
        }
        // Remembers what a container following this key would be. "platforms" has its meaning only
        // directly in the manifest object, and every value in the platform map is an entry. The
        // next key overwrites this, so a plain value in between needs no clean-up.
        frame.next = frame.place == Place::manifest && name == "platforms" ? Place::platforms
                     : frame.place == Place::platforms                     ? Place::entry
                                                                           : Place::other;
        return Base::key(name);
    }

    bool start_object(std::size_t length) {
        // With no frame open this is the outermost object, the manifest itself.
        if (!enter(frames_.empty() ? Place::manifest : frames_.back().next))
            return false;
        return Base::start_object(length);
    }
    bool end_object() {
        frames_.pop_back();
        return Base::end_object();
    }
    bool start_array(std::size_t length) {
        // The array's frame keeps its default next place, so objects inside an array are "other"
        // and their keys are not watched. The same goes for objects inside a top-level array.
        if (!enter(Place::other))
            return false;
        return Base::start_array(length);
    }
    bool end_array() {
        frames_.pop_back();
        return Base::end_array();
    }

    // Keeps the message and returns false, which ends the parse.
    template <class Exception>
    bool parse_error(std::size_t, const std::string&, const Exception& error) {
        error_ = error.what();
        return false;
    }

    const std::optional<std::string>& error() const { return error_; }
    const std::optional<std::string>& duplicate() const { return duplicate_; }

  private:
    // One frame per open object or array, pushed by enter and popped at its end, so the stack's
    // size is the current nesting depth.
    struct Frame {
        Place place;
        Place next = Place::other; // place of a container that is the next value
        // Canonical names already met in this object, so "name" is stored as "version".
        std::vector<std::string> seen;
    };

    // Refuses a container once max_manifest_nesting frames are open. The text must be set here,
    // because the parser stops on a false result without calling parse_error.
    bool enter(Place place) {
        if (frames_.size() >= max_manifest_nesting) {
            error_ = "JSON nested deeper than " + std::to_string(max_manifest_nesting) + " levels";
            return false;
        }
        frames_.push_back(Frame{place, Place::other, {}});
        return true;
    }

    std::vector<Frame> frames_;
    std::optional<std::string> error_;
    std::optional<std::string> duplicate_;
};

UpdateError decoding_error(std::string text) {
    return make_error(UpdateError::Kind::answer_decoding, std::move(text));
}

// Names a JSON type for error messages. Signed and unsigned numbers are both "integer", since the
// sign is of no use to the reader of the message.
std::string_view type_name(const json& value) {
    switch (value.type()) {
    case json::value_t::null:
        return "null";
    case json::value_t::boolean:
        return "boolean";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
        return "integer";
    case json::value_t::number_float:
        return "floating point number";
    case json::value_t::string:
        return "string";
    case json::value_t::array:
        return "array";
    case json::value_t::object:
        return "object";
    default:
        return "value";
    }
}

std::string backquoted(std::string_view name) {
    return "`" + std::string(name) + "`";
}

// An optional key: absent and null are the same.
const json* member(const json& object, std::string_view name) {
    auto it = object.find(name);
    return it == object.end() || it->is_null() ? nullptr : &*it;
}

// Has three results: an error for a value of the wrong type, an empty optional for an absent or
// null key, and the text. The place is appended as it stands, so it must be empty or begin with a
// space.
std::expected<std::optional<std::string>, UpdateError>
optional_string(const json& object, std::string_view name, std::string_view where) {
    const json* value = member(object, name);
    if (!value)
        return std::nullopt;
    if (!value->is_string())
        return std::unexpected(decoding_error("invalid type: " + std::string(type_name(*value)) +
                                              " for " + backquoted(name) + std::string(where) +
                                              ", expected a string"));
    return value->get<std::string>();
}

// Adds address parsing to optional_string; an absent or null url stays an empty optional, while an
// empty text is still parsed.
std::expected<std::optional<Url>, UpdateError> optional_url(const json& object,
                                                            std::string_view where) {
    auto text = optional_string(object, "url", where);
    if (!text)
        return std::unexpected(text.error());
    if (!*text)
        return std::nullopt;
    auto url = parse_url(**text);
    if (!url)
        return std::unexpected(
            decoding_error("invalid value for `url`" + std::string(where) + ": " + url.error()));
    return *url;
}

// Both fields are required, and since null counts as absent, a null url is reported as a missing
// field.
std::expected<PlatformEntry, UpdateError> decode_entry(const std::string& key, const json& value) {
    const std::string where = " in platform " + backquoted(key);
    if (!value.is_object())
        return std::unexpected(decoding_error("invalid type: " + std::string(type_name(value)) +
                                              where + ", expected a platform entry object"));
    auto url = optional_url(value, where);
    if (!url)
        return std::unexpected(url.error());
    if (!*url)
        return std::unexpected(decoding_error("missing field `url`" + where));
    auto signature = optional_string(value, "signature", where);
    if (!signature)
        return std::unexpected(signature.error());
    if (!*signature)
        return std::unexpected(decoding_error("missing field `signature`" + where));
    // The first star opens the expected and the second the optional; both have been checked above.
    return PlatformEntry{std::move(**url), std::move(**signature)};
}

// Puts a backslash before quotes and backslashes, so a"b becomes "a\"b" with its outer quotes.
std::string debug_quoted(std::string_view text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

} // namespace

// A repeated key is not a failure here; it is passed on for decode_update_manifest to refuse. The
// difference matters to check_for_update, which gives up on a parsing error but tries the next
// endpoint after a decoding error.
std::expected<ManifestDocument, std::string> parse_manifest_document(std::string_view body) {
    ManifestDocument document;
    ManifestReader reader(document.value);
    bool ok = false;
    try {
        ok = json::sax_parse(body, &reader);
    } catch (const json::exception& error) {
        return std::unexpected(std::string(error.what()));
    }
    // The fallback text covers a parse that stopped without leaving a message.
    if (!ok || reader.error())
        return std::unexpected(reader.error().value_or("invalid JSON"));
    document.duplicate_key = reader.duplicate();
    return document;
}

std::expected<UpdateManifest, UpdateError>
decode_update_manifest(const ManifestDocument& document) {
    // Comes first because the tree holds a single value per key, so nothing read from it could
    // show which of the repeated values was meant.
    if (document.duplicate_key)
        return std::unexpected(
            decoding_error("duplicate field " + backquoted(*document.duplicate_key)));
    const json& root = document.value;
    if (!root.is_object())
        return std::unexpected(decoding_error("invalid type: " + std::string(type_name(root)) +
                                              ", expected an update manifest object"));

    // The two names of the version are one key; the reader has made sure at
    // most one of them is given.
    const json* version_value = nullptr;
    std::string_view version_name = "version";
    for (std::string_view name : {"version", "name"}) {
        // Uses find rather than member, so a null version is reported as a wrong type and not as a
        // missing field.
        auto it = root.find(name);
        if (it != root.end()) {
            version_value = &*it;
            version_name = name;
        }
    }
    if (!version_value)
        return std::unexpected(decoding_error("missing field `version`"));
    if (!version_value->is_string())
        return std::unexpected(
            decoding_error("invalid type: " + std::string(type_name(*version_value)) + " for " +
                           backquoted(version_name) + ", expected a string"));

    UpdateManifest manifest;
    auto notes = optional_string(root, "notes", "");
    if (!notes)
        return std::unexpected(notes.error());
    manifest.notes = std::move(*notes);

    // Only the type is checked here. The date itself is parsed after the version, so a manifest
    // with both wrong reports the version.
    auto pub_date = optional_string(root, "pub_date", "");
    if (!pub_date)
        return std::unexpected(pub_date.error());

    if (const json* platforms = member(root, "platforms")) {
        if (!platforms->is_object())
            return std::unexpected(
                decoding_error("invalid type: " + std::string(type_name(*platforms)) +
                               " for `platforms`, expected an object"));
        // An empty platforms object still sets the map. The top-level url and signature are then
        // not required, and selection ends in no_platform_entry; a null or absent platforms leaves
        // the map unset.
        manifest.platforms.emplace();
        for (const auto& [key, value] : platforms->items()) {
            // Entries for other platforms are decoded too, so one malformed entry rejects the
            // whole manifest.
            auto entry = decode_entry(key, value);
            if (!entry)
                return std::unexpected(entry.error());
            manifest.platforms->insert_or_assign(key, std::move(*entry));
        }
    }

    // Read even when platforms is present, so a malformed top-level url is an error in that case
    // as well.
    auto url = optional_url(root, "");
    if (!url)
        return std::unexpected(url.error());
    manifest.url = std::move(*url);
    auto signature = optional_string(root, "signature", "");
    if (!signature)
        return std::unexpected(signature.error());
    manifest.signature = std::move(*signature);

    std::string_view version_text = version_value->get_ref<const std::string&>();
    // Strips every leading v, so "v1.2.0" and "vv1.2.0" both give "1.2.0". A text of nothing but
    // v's reaches parse_version empty.
    while (!version_text.empty() && version_text.front() == 'v')
        version_text.remove_prefix(1);
    auto version = parse_version(version_text);
    if (!version)
        return std::unexpected(decoding_error(version.error()));
    manifest.version = std::move(*version);

    if (*pub_date) {
        auto date = parse_rfc3339(**pub_date);
        if (!date)
            return std::unexpected(decoding_error("invalid value for `pub_date`: " + date.error()));
        manifest.pub_date = std::move(*date);
    }

    // Without a platform map the top-level fields are the only package, so both must be there.
    if (!manifest.platforms) {
        if (!manifest.url)
            return std::unexpected(
                decoding_error("the `url` field was not set on the updater response"));
        if (!manifest.signature)
            return std::unexpected(
                decoding_error("the `signature` field was not set on the updater response"));
    }
    return manifest;
}

std::expected<PackageLocation, UpdateError>
select_platform_entry(const UpdateManifest& manifest, const std::vector<std::string>& keys) {
    // Repeats the test made in decoding, so the optionals can be opened here for a manifest that
    // was filled in some other way. The keys play no part in this form.
    if (!manifest.platforms) {
        if (!manifest.url)
            return std::unexpected(
                decoding_error("the `url` field was not set on the updater response"));
        if (!manifest.signature)
            return std::unexpected(
                decoding_error("the `signature` field was not set on the updater response"));
        return PackageLocation{*manifest.url, *manifest.signature};
    }
    // The caller's order decides, not the order of the map: a key naming the package kind wins
    // over the plain one when both are present.
    for (const std::string& key : keys) {
        auto it = manifest.platforms->find(key);
        if (it != manifest.platforms->end())
            return PackageLocation{it->second.url, it->second.signature};
    }
    std::string list = "[";
    // Lists the keys that were tried, so keys a and b appear as ["a", "b"].
    for (std::size_t i = 0; i < keys.size(); ++i)
        list += (i ? ", " : "") + debug_quoted(keys[i]);
    list += "]";
    return std::unexpected(make_error(UpdateError::Kind::no_platform_entry,
                                      "None of the fallback platforms `" + list +
                                          "` were found in the response `platforms` object"));
}

} // namespace quorvan::updater
