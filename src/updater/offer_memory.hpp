#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace quorvan::updater {

// What the updater remembers between launches about the offers it acted on,
// so that an offer whose installer cannot start, or whose installer installs
// another version, does not end the program on every launch. One small JSON
// file per user; a missing or unreadable file is an empty memory, never an
// error that stops an update.
struct OfferMemory {
    // An installer that was started: what it was to install, and the running
    // program's own bytes then, so the next launch can tell whether the
    // program was replaced at all.
    struct PendingInstall {
        std::string version;
        std::string fingerprint;
        std::string from_version;
        std::string program_digest;
        friend bool operator==(const PendingInstall&, const PendingInstall&) = default;
    };
    // An offer whose installer could not be started or installed nothing.
    struct FailedStart {
        std::string version;
        std::string fingerprint;
        std::chrono::sys_seconds at;
        std::string reason;
        friend bool operator==(const FailedStart&, const FailedStart&) = default;
    };
    // A release whose installer installed another version, or that was
    // rolled back: not installed again until a newer one is offered.
    struct HeldBack {
        std::string version;
        std::string reason; // "installed version 1.1.3 instead"
        friend bool operator==(const HeldBack&, const HeldBack&) = default;
    };

    std::optional<PendingInstall> pending_install;
    std::optional<FailedStart> failed_start;
    std::optional<HeldBack> held_back;

    friend bool operator==(const OfferMemory&, const OfferMemory&) = default;
};

// `offers.json` in the updater folder (probation.hpp), when it can be
// resolved.
std::optional<std::filesystem::path> offer_memory_path(std::string_view identifier);

OfferMemory load_offer_memory(const std::filesystem::path& file);

// Replaces the file in one rename, making its folder when needed; the text of
// the error when it cannot.
std::optional<std::string> store_offer_memory(const std::filesystem::path& file,
                                              const OfferMemory& memory);

// Names one offered package: the signature covers its bytes, so two offers
// with the same version and signature text are the same package. Known
// before anything is downloaded.
std::string offer_fingerprint(std::string_view version, std::string_view signature);

// BLAKE2b-256 of a file's bytes, in hexadecimal; nothing when it cannot be
// read.
std::optional<std::string> file_digest(const std::filesystem::path& file);

} // namespace quorvan::updater
