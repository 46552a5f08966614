#pragma once

#include "config/semver.hpp"
#include "updater/offer_memory.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace quorvan::updater {

// An offer whose installer could not be started, or started and replaced
// nothing, is tried again at most this often; another offer at once.
inline constexpr std::chrono::hours failed_offer_retry_interval{24};

// The first launch after an installer was started, before anything is
// checked: what became of it. The version running is the one it was to
// install: done. Another version, and the program's bytes changed: the
// installer installed another version than it was offered as, and that
// offer is held back until a newer one comes. The program unchanged: the
// installer failed or was cancelled, and the offer waits like one whose
// installer could not start. Returns the line to report, if any.
std::optional<std::string> settle_pending_install(OfferMemory& memory,
                                                  std::string_view running_version,
                                                  const std::optional<std::string>& program_digest,
                                                  std::chrono::sys_seconds now);

// Why an offer is not acted on in this launch, if it is not.
std::optional<std::string> held_back_reason(const OfferMemory& memory, const Version& offered,
                                            std::string_view fingerprint,
                                            std::chrono::sys_seconds now);

// The installer of an offer could not be started; `reason` is the system's
// text. Returns the line to report.
std::string remember_failed_start(OfferMemory& memory, std::string_view version,
                                  std::string_view fingerprint, std::chrono::sys_seconds now,
                                  std::string_view reason);

// The watcher rolled `version` back to `previous_version` for `why`: it is
// held back until a newer one is offered. Returns the line to report.
std::string remember_rollback(OfferMemory& memory, std::string_view version,
                              std::string_view previous_version, std::string_view why);

// "2026-12-18T05:42:37Z"
std::string utc_text(std::chrono::sys_seconds instant);

} // namespace quorvan::updater
