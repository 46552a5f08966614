#pragma once

#include <string>
#include <utility>

namespace quorvan::updater {

// The error kinds of the updater, shared by the check, the download, the
// verification and the installation. `text` is the display text written after
// "[updater] " on standard error.
struct UpdateError {
    enum class Kind {
        no_endpoints,            // "Updater does not have any endpoints set."
        insecure_endpoint,       // "The configured updater endpoint must use a secure protocol like
                                 // `https`."
        no_release,              // "Could not fetch a valid release JSON from the remote"
        no_platform_entry,       // "None of the fallback platforms `[...]` were found in ..."
        no_executable_folder,    // "Failed to determine updater package extract path."
        download_status,         // "`Download request failed with status: 404 Not Found`"
        invalid_package,         // "invalid updater binary format"
        no_installer_in_archive, // "binary for the current target not found in the archive"
        signature,               // the verifier's text
        signature_not_text,
        answer_decoding,
        address,
        http,
        base64,
        archive,
        file_system,
        stopped,               // the program is ending; nothing more is done
        found_after_hand_over, // the web app is live; the update waits for the next launch
        release_statement,     // the signed statement is missing, unreadable or not the offer's
        installer_not_started, // the system would not start the installer; its text
        held_back,             // the offer is not acted on now (see offer_rules.hpp)
    };

    Kind kind;
    std::string text;

    const std::string& display_text() const { return text; }
};

inline UpdateError make_error(UpdateError::Kind kind, std::string text) {
    return UpdateError{kind, std::move(text)};
}

// The window has closed and the program is ending while the task was at work.
inline UpdateError stopped_error() {
    return make_error(UpdateError::Kind::stopped, "stopped: the program is ending");
}

} // namespace quorvan::updater
