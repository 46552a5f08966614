/*
 * Asks the configured endpoints in order for a release manifest and turns the first one that
 * decodes into an update offer, or into nothing if its version is not newer. A checker is first
 * assembled from the application's settings; the check then fills in each endpoint's placeholders,
 * sends the request, decodes the answer, selects the platform entry and compares versions. Some
 * failures move on to the next endpoint and others end the check. A remembered failure is reported
 * only when no later endpoint settles the matter.
 */
#include "updater/update_checker.hpp"

#include "config/app_config.hpp"
#include "platform/platform.hpp"
#include "updater/http_transfer.hpp"
#include "updater/update_manifest.hpp"

#include <cstdint>
#include <span>

namespace quorvan::updater {

using url::parse_url;
using url::Url;

namespace {

// Bounds of our own on each request of the check (see the README): the
// service is asked while the splash page is up, and its answer is one small
// document.
constexpr std::chrono::milliseconds check_connect_timeout{30'000};
constexpr std::chrono::seconds check_stall_timeout{60};
constexpr std::uint64_t max_manifest_bytes = 1024 * 1024;

// Encodes control bytes, DEL, non-ASCII bytes and the plus sign, which query parsers commonly read
// as a space; the rest, including a percent sign, passes unchanged. 1.4.0+7 becomes 1.4.0%2B7. The
// cast to unsigned char keeps bytes from 0x80 up from turning negative and indexing outside the
// hex table.
std::string percent_encode_version(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x1F || byte >= 0x7F || c == '+') {
            out += '%';
            out += hex[byte >> 4];
            out += hex[byte & 0xF];
        } else {
            out += c;
        }
    }
    return out;
}

// The search resumes after the inserted text, so a replacement that contains the searched text is
// not expanded again. The searched text must not be empty, since an empty one matches at every
// position and the loop would not end.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

bool has_header(const HeaderList& headers, std::string_view name) {
    for (const auto& [key, value] : headers) {
        if (key.size() != name.size())
            continue;
        bool same = true;
        // Setting bit 0x20 folds ASCII letters to lower case: 'A' (0x41) and 'a' (0x61) both give
        // 0x61. A hyphen already has the bit and stays as it is.
        for (std::size_t i = 0; i < key.size() && same; ++i)
            same = (key[i] | 0x20) == (name[i] | 0x20);
        if (same)
            return true;
    }
    return false;
}

// What one request to one endpoint came to.
struct Answer {
    // A body outcome means a 2xx status other than 204, even if reading the body then failed; the
    // error field tells the two apart.
    enum class Outcome { transport_failure, not_success, no_content, body };
    Outcome outcome;
    std::optional<UpdateError> error; // transport failure, or the body could not be read
    std::string body;
};

// The head callback classifies the response by its status and the chunk callback gathers the body.
// Both write into the answer by reference, so it is complete only once http_transfer has returned.
Answer ask_endpoint(const HttpRequest& request) {
    Answer answer{Answer::Outcome::transport_failure, std::nullopt, {}};
    bool head_seen = false;
    auto on_head = [&](const HttpResponseHead& head) -> std::expected<void, UpdateError> {
        head_seen = true;
        // 204 has to be tested before the range, because it also lies between 200 and 299.
        if (head.status == 204) {
            answer.outcome = Answer::Outcome::no_content;
        } else if (head.status < 200 || head.status > 299) {
            answer.outcome = Answer::Outcome::not_success;
        } else {
            answer.outcome = Answer::Outcome::body;
            return {};
        }
        // Stops the transfer; the body of this response is not wanted.
        return std::unexpected(make_error(UpdateError::Kind::http, "response dropped"));
    };
    auto on_chunk = [&](std::span<const std::uint8_t> chunk) -> std::expected<void, UpdateError> {
        answer.body.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
        return {};
    };
    auto done = http_transfer(request, on_head, on_chunk);
    // Refusing a head also makes the transfer fail, and that failure is of our own making, so it
    // is not kept. A 404 therefore yields not_success without an error, while a connection lost
    // halfway through a 200 yields body with one.
    if (!done && (!head_seen || answer.outcome == Answer::Outcome::body))
        answer.error = done.error();
    if (!head_seen)
        answer.outcome = Answer::Outcome::transport_failure;
    return answer;
}

} // namespace

// Returns the parsed addresses in the order given and stops at the first bad one. An empty list
// passes here; assemble_checker is what refuses it.
std::expected<std::vector<Url>, UpdateError>
validate_updater_settings(const UpdaterSettings& settings) {
    std::vector<Url> endpoints;
    for (const std::string& text : settings.endpoints) {
        auto url = parse_url(text);
        if (!url)
            return std::unexpected(make_error(UpdateError::Kind::address, url.error()));
        if (url->scheme != "https")
            return std::unexpected(make_error(
                UpdateError::Kind::insecure_endpoint,
                "The configured updater endpoint must use a secure protocol like `https`."));
        endpoints.push_back(std::move(*url));
    }
    return endpoints;
}

namespace {

// Copies what the check needs out of the configuration, so the settings are read once, here. The
// two public builders differ only in how their before_exit callback holds the application handle.
std::expected<UpdateChecker, UpdateError> assemble_checker(const shell::AppHandle& app,
                                                           std::function<void()> before_exit) {
    const AppConfig& config = app.config();
    auto endpoints = validate_updater_settings(config.updater);
    if (!endpoints)
        return std::unexpected(endpoints.error());
    if (endpoints->empty())
        return std::unexpected(make_error(UpdateError::Kind::no_endpoints,
                                          "Updater does not have any endpoints set."));

    UpdateChecker checker;
    checker.endpoints = std::move(*endpoints);
    checker.os_name = "windows";
    checker.arch_name = "x86_64";

    auto executable = platform::current_executable_path();
    if (!executable)
        return std::unexpected(make_error(UpdateError::Kind::file_system, executable.error()));
    // A root directory is its own parent, so has_parent_path alone would accept it; the comparison
    // catches that case.
    if (!executable->has_parent_path() || executable->parent_path() == *executable)
        return std::unexpected(make_error(UpdateError::Kind::no_executable_folder,
                                          "Failed to determine updater package extract path."));

    checker.current_version = config.parsed_version;
    checker.app_name = config.product_name;
    checker.app_id = config.identifier;
    checker.package_kind = config.package_kind;
    checker.public_key = config.updater.public_key;
    checker.install_mode = config.updater.install_mode;
    checker.installer_args = config.updater.installer_args;
    checker.launch_args = app.launch_args();
    checker.before_exit = std::move(before_exit);
    checker.require_statement = config.updater.require_statement;
    return checker;
}

} // namespace

std::expected<UpdateChecker, UpdateError> build_update_checker(const shell::AppHandlePtr& app) {
    return assemble_checker(*app, [app] { app->cleanup_before_exit(); });
}

std::expected<UpdateChecker, UpdateError> build_update_checker(shell::AppHandle& app) {
    return assemble_checker(app, [&app] { app.cleanup_before_exit(); });
}

// Each placeholder is looked for both with percent-encoded braces and with plain ones, because a
// parsed address may carry either. "/%7B%7Btarget%7D%7D?arch={{arch}}" becomes
// "/windows?arch=x86_64". The result is parsed again, since the inserted values are part of the
// address by then.
std::expected<Url, UpdateError> expand_endpoint(const Url& endpoint, const UpdateChecker& checker) {
    const std::string version = percent_encode_version(to_string(checker.current_version));
    const std::string_view bundle_type = to_text(checker.package_kind);
    std::string text = endpoint.href();
    const std::pair<std::string_view, std::string_view> steps[] = {
        {"%7B%7Bcurrent_version%7D%7D", version}, {"%7B%7Btarget%7D%7D", checker.os_name},
        {"%7B%7Barch%7D%7D", checker.arch_name},  {"%7B%7Bbundle_type%7D%7D", bundle_type},
        {"{{current_version}}", version},         {"{{target}}", checker.os_name},
        {"{{arch}}", checker.arch_name},          {"{{bundle_type}}", bundle_type},
    };
    for (const auto& [from, to] : steps)
        replace_all(text, from, to);
    auto url = parse_url(text);
    if (!url)
        return std::unexpected(make_error(UpdateError::Kind::address, url.error()));
    return *url;
}

// The order is the order of preference, because select_platform_entry takes the first key it
// finds: the key with the package kind at its end comes before plain "windows-x86_64". An unknown
// kind leaves just the plain key.
std::vector<std::string> platform_keys(const UpdateChecker& checker) {
    std::vector<std::string> keys;
    const std::string os_arch = checker.os_name + "-" + checker.arch_name;
    if (checker.package_kind != PackageKind::unknown)
        keys.push_back(os_arch + "-" + std::string(to_text(checker.package_kind)));
    keys.push_back(os_arch);
    return keys;
}

std::expected<std::optional<AvailableUpdate>, UpdateError>
check_for_update(const UpdateChecker& checker, std::stop_token stop) {
    HeaderList headers = checker.request_headers;
    if (!has_header(headers, "Accept"))
        headers.emplace_back("Accept", "application/json");

    // Holds the latest transport or decoding failure while further endpoints are tried.
    std::optional<UpdateError> recorded;
    std::optional<UpdateManifest> manifest;
    nlohmann::json raw_json;

    for (const Url& endpoint : checker.endpoints) {
        auto url = expand_endpoint(endpoint, checker);
        if (!url)
            return std::unexpected(url.error());

        HttpRequest request;
        request.url = url->href();
        request.headers = headers;
        request.user_agent = net::updater_user_agent(to_string(checker.current_version));
        request.timeout = checker.timeout;
        request.proxy = checker.proxy;
        request.no_proxy = checker.no_proxy;
        net::follow_desktop_proxy(request);
        request.connect_timeout = check_connect_timeout;
        request.stall_timeout = check_stall_timeout;
        request.max_body_bytes = max_manifest_bytes;
        request.stop = stop;
        // Unusable settings end the check at once, as does an address that cannot be expanded;
        // neither counts as an endpoint that failed to answer.
        if (auto usable = check_http_transfer_settings(request); !usable)
            return std::unexpected(usable.error());

        Answer answer = ask_endpoint(request);
        // Tested before the outcome, because a stopped transfer can look like a transport failure
        // and would otherwise lead on to the next endpoint.
        if (stop.stop_requested())
            return std::unexpected(stopped_error());
        switch (answer.outcome) {
        case Answer::Outcome::transport_failure:
            recorded = std::move(answer.error);
            continue;
        // Leaves the recorded error alone. A transport failure followed by a 404 reports the
        // transport failure, while 404 from every endpoint ends in the no_release error.
        case Answer::Outcome::not_success:
            continue;
        // An endpoint that answers 204 settles the check: nothing is offered, even if an earlier
        // endpoint failed.
        case Answer::Outcome::no_content:
            return std::nullopt;
        case Answer::Outcome::body:
            break;
        }
        // A body cut short, or one that is not valid JSON, ends the check. Valid JSON that does
        // not decode as a manifest is only recorded, and the next endpoint is asked.
        if (answer.error)
            return std::unexpected(*answer.error);
        auto document = parse_manifest_document(answer.body);
        if (!document)
            return std::unexpected(make_error(UpdateError::Kind::http, document.error()));
        auto decoded = decode_update_manifest(*document);
        if (!decoded) {
            recorded = decoded.error();
            continue;
        }
        // Forgets the failures of earlier endpoints; otherwise the test after the loop would
        // report them despite this manifest.
        recorded.reset();
        manifest = std::move(*decoded);
        // The tree may be moved out only now, because decoding reads from it.
        raw_json = std::move(document->value);
        break;
    }

    if (recorded)
        return std::unexpected(*recorded);
    if (!manifest)
        return std::unexpected(make_error(UpdateError::Kind::no_release,
                                          "Could not fetch a valid release JSON from the remote"));

    // Done before the versions are compared, so a manifest without an entry for this platform is
    // an error even when its version is not newer.
    auto location = select_platform_entry(*manifest, platform_keys(checker));
    if (!location)
        return std::unexpected(location.error());
    if (!is_newer_version(manifest->version, checker.current_version))
        return std::nullopt;

    AvailableUpdate update;
    update.current_version = to_string(checker.current_version);
    update.version = to_string(manifest->version);
    update.date = std::move(manifest->pub_date);
    update.body = std::move(manifest->notes);
    update.download_url = location->url.href();
    update.signature = std::move(location->signature);
    update.raw_json = std::move(raw_json);
    // Takes the checker's own list, so the Accept header added for the manifest request is not
    // carried into the update.
    update.request_headers = checker.request_headers;
    update.timeout = checker.timeout;
    update.proxy = checker.proxy;
    update.no_proxy = checker.no_proxy;
    update.public_key = checker.public_key;
    update.install_mode = checker.install_mode;
    update.installer_args = checker.installer_args;
    update.launch_args = checker.launch_args;
    update.app_name = checker.app_name;
    update.before_exit = checker.before_exit;
    // Needs update.version to be filled in already, since the expected release is built from it.
    // No size is taken from the manifest, so that field is 0 here.
    if (checker.require_statement) {
        // The kind is the program's own: the entry chosen is either the one
        // named for it or the plain fallback, which it asks for on the same
        // behalf. A build of unknown kind asks for "unknown", which no release
        // is signed as.
        update.required_statement =
            ExpectedRelease{.app = checker.app_id,
                            .target = checker.os_name,
                            .arch = checker.arch_name,
                            .kind = std::string(to_text(checker.package_kind)),
                            .version = update.version,
                            .size = 0};
    }
    return update;
}

} // namespace quorvan::updater
