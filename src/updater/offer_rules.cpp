/*
 * Decides from the remembered records whether an offer may be installed now, and updates those
 * records once an outcome is known. A pending install is settled into success, a held-back release
 * or a failed start; held_back_reason then checks offers against the last two. A held-back release
 * blocks by version order, a failed start only for a limited time and only for the same package.
 * The functions change the memory they are given but do not store it, which is left to the caller.
 */
#include "updater/offer_rules.hpp"

#include <cstdio>

namespace quorvan::updater {

std::string utc_text(std::chrono::sys_seconds instant) {
    using namespace std::chrono;
    // Rounds down, not toward zero, so the time of day stays positive before 1970 too: one second
    // before the epoch gives 1969-12-31T23:59:59Z.
    const auto day = floor<days>(instant);
    const year_month_day date{day};
    const hh_mm_ss time{instant - day};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ", int(date.year()),
                  unsigned(date.month()), unsigned(date.day()), int(time.hours().count()),
                  int(time.minutes().count()), int(time.seconds().count()));
    return text;
}

std::optional<std::string> settle_pending_install(OfferMemory& memory,
                                                  std::string_view running_version,
                                                  const std::optional<std::string>& program_digest,
                                                  std::chrono::sys_seconds now) {
    if (!memory.pending_install)
        return std::nullopt;
    const OfferMemory::PendingInstall pending = std::move(*memory.pending_install);
    // Moving the value out leaves the optional engaged, so it has to be cleared. Whatever the
    // outcome, the record is used up and the same install is not judged twice.
    memory.pending_install.reset();

    if (pending.version == running_version) {
        memory.failed_start.reset();
        memory.held_back.reset();
        return std::nullopt;
    }
    // A digest that could not be read counts as unchanged. The offer then waits out the retry
    // interval instead of being held back until a newer version.
    const bool replaced = program_digest && *program_digest != pending.program_digest;
    if (replaced) {
        memory.held_back = OfferMemory::HeldBack{
            pending.version, "installed version " + std::string(running_version) + " instead"};
        return "update " + pending.version + " installed version " + std::string(running_version) +
               " instead; it is not installed again until a newer version is offered";
    }
    const std::string reason = "the installer of update " + pending.version +
                               " ended without replacing the program (it failed or was cancelled)";
    memory.failed_start =
        OfferMemory::FailedStart{pending.version, pending.fingerprint, now, reason};
    return reason + "; it is tried again from " + utc_text(now + failed_offer_retry_interval);
}

std::optional<std::string> held_back_reason(const OfferMemory& memory, const Version& offered,
                                            std::string_view fingerprint,
                                            std::chrono::sys_seconds now) {
    const std::string version = to_string(offered);
    if (const auto& held = memory.held_back) {
        const auto held_version = parse_version(held->version);
        // Older offers are refused along with the same one: with 1.2.0 held back, 1.2.0 and 1.1.9
        // are refused and 1.2.1 goes on to the next check. A held version that does not parse
        // blocks nothing.
        if (held_version && !is_newer_version(offered, *held_version))
            return "update " + version + " is not installed: update " + held->version + " " +
                   held->reason + "; a version newer than " + held->version + " will be";
    }
    if (const auto& failed = memory.failed_start) {
        const auto retry = failed->at + failed_offer_retry_interval;
        // A clock set back since then does not hold the offer for longer.
        const bool waiting = now >= failed->at && now < retry;
        // Both must match, so the same version offered with another signature is tried at once.
        if (waiting && failed->version == version && failed->fingerprint == fingerprint)
            return "update " + version + " is not tried again until " + utc_text(retry) + ": " +
                   failed->reason;
    }
    return std::nullopt;
}

std::string remember_rollback(OfferMemory& memory, std::string_view version,
                              std::string_view previous_version, std::string_view why) {
    memory.pending_install.reset();
    memory.failed_start.reset();
    const std::string reason =
        "was rolled back to " + std::string(previous_version) + ": " + std::string(why);
    memory.held_back = OfferMemory::HeldBack{std::string(version), reason};
    return "update " + std::string(version) + " " + reason +
           "; it is not installed again until a newer version is offered";
}

std::string remember_failed_start(OfferMemory& memory, std::string_view version,
                                  std::string_view fingerprint, std::chrono::sys_seconds now,
                                  std::string_view reason) {
    std::string text = "the installer of update " + std::string(version) +
                       " could not be started: " + std::string(reason);
    // No installer ran, so no pending record may remain: the next launch would settle it as an
    // installer that ended without replacing the program, overwriting this reason and starting the
    // wait again.
    memory.pending_install.reset();
    memory.failed_start =
        OfferMemory::FailedStart{std::string(version), std::string(fingerprint), now, text};
    return text + "; it is tried again from " + utc_text(now + failed_offer_retry_interval);
}

} // namespace quorvan::updater
