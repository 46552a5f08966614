#include "updater/check_and_install_update.hpp"

#include "config/app_config.hpp"
#include "platform/platform.hpp"
#include "updater/download_progress.hpp"
#include "updater/eval_in_main_window.hpp"
#include "updater/install_package.hpp"
#include "updater/offer_memory.hpp"
#include "updater/offer_rules.hpp"
#include "updater/probation.hpp"
#include "updater/release_statement.hpp"
#include "updater/signature_verifier.hpp"
#include "updater/splash_scripts.hpp"
#include "updater/update_checker.hpp"
#include "updater/updater_log_line.hpp"

#include <cstdlib>
#include <optional>
#include <stop_token>
#include <string_view>
#include <utility>

namespace quorvan::updater {
namespace {

constexpr std::string_view main_label = "main";

// The check alone, so that the checker is released as soon as it has answered.
std::expected<std::optional<AvailableUpdate>, UpdateError> check(const shell::AppHandlePtr& app,
                                                                 std::stop_token stop) {
    auto checker = build_update_checker(app);
    if (!checker)
        return std::unexpected(std::move(checker.error()));
    return check_for_update(*checker, stop);
}

// Once the web app has taken the window, installing would end the user's
// session under their hands. Without a window there is no session to lose.
bool session_is_live(const shell::AppHandle& app) {
    return app.has_window(main_label) && app.has_left_start_page(main_label);
}

UpdateError found_after_hand_over(const AvailableUpdate& update) {
    return make_error(UpdateError::Kind::found_after_hand_over,
                      "update " + update.version +
                          " was found after the window had left the splash page; it is not "
                          "installed now and will be offered again at the next launch");
}

std::chrono::sys_seconds now() {
    return std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
}

std::optional<std::string> running_program_digest() {
    auto program = platform::current_executable_path();
    return program ? file_digest(*program) : std::nullopt;
}

// The offers remembered between launches, kept in the user's data folder.
// Without that folder nothing is remembered and every offer is tried.
class RememberedOffers {
  public:
    explicit RememberedOffers(const AppConfig& config)
        : file_(offer_memory_path(config.identifier)),
          memory_(file_ ? load_offer_memory(*file_) : OfferMemory{}) {}

    OfferMemory& memory() { return memory_; }

    // A memory that cannot be written only costs its protection; the update
    // itself goes on.
    void store() {
        if (file_)
            (void)store_offer_memory(*file_, memory_);
    }

  private:
    std::optional<std::filesystem::path> file_;
    OfferMemory memory_;
};

} // namespace

std::expected<void, UpdateError> check_and_install_update(shell::AppHandlePtr app,
                                                          const DownloadBounds& bounds,
                                                          std::stop_token stop) {
    RememberedOffers remembered(app->config());
    // A version the watcher rolled back: this program is the one put back.
    if (const auto folder = updater_folder(app->config().identifier)) {
        if (const auto note = take_rollback_note(*folder)) {
            write_updater_line(remember_rollback(remembered.memory(), note->version,
                                                 note->previous_version, note->why));
            remembered.store();
        }
    }
    if (remembered.memory().pending_install) {
        if (auto line = settle_pending_install(remembered.memory(), app->config().version,
                                               running_program_digest(), now()))
            write_updater_line(*line);
        remembered.store();
    }

    auto offered = check(app, stop);
    if (stop.stop_requested())
        return std::unexpected(stopped_error());
    if (!offered)
        return std::unexpected(std::move(offered.error()));
    if (!*offered)
        return {};
    const AvailableUpdate update = std::move(**offered);
    if (session_is_live(*app))
        return std::unexpected(found_after_hand_over(update));
    // A version on probation is not replaced before it has proved itself: its
    // watcher could not tell a long download from a hang.
    if (const auto program = platform::current_executable_path(); program && on_probation(*program))
        return std::unexpected(make_error(UpdateError::Kind::held_back,
                                          "update " + update.version + " waits until version " +
                                              app->config().version +
                                              " has proved healthy; it is offered again at the "
                                              "next launch"));
    const std::string fingerprint = offer_fingerprint(update.version, update.signature);
    if (auto version = parse_version(update.version)) {
        if (auto reason = held_back_reason(remembered.memory(), *version, fingerprint, now()))
            return std::unexpected(make_error(UpdateError::Kind::held_back, std::move(*reason)));
    }

    eval_in_main_window(*app, announcement_script(update.version));

    // The signature files are read before the download so that a prehashed
    // signature's digest grows with each chunk; verification then costs one
    // Ed25519 check after the last byte. A file that cannot be read is still
    // reported only after the download, as verification would report it.
    auto signature = prepare_signature_check(update.signature, update.public_key);

    // The download ends early when the program is ending or when the page
    // leaves the splash meanwhile.
    std::stop_source download_stop;
    std::stop_callback forward_stop(stop, [&download_stop] { download_stop.request_stop(); });

    DownloadProgress progress;
    auto on_chunk = [app, &progress, &download_stop](std::span<const std::uint8_t> chunk,
                                                     std::optional<std::uint64_t> content_length) {
        if (session_is_live(*app))
            download_stop.request_stop();
        report_download_chunk(*app, progress, chunk.size(), content_length);
    };
    // May run on a second thread; nothing else touches the signature until the
    // download has returned.
    auto on_stored = [&signature](std::span<const std::uint8_t> bytes) {
        if (signature)
            signature->update(bytes);
    };
    auto on_finished = [app] { report_download_finished(*app); };
    auto package = download_package(update, on_chunk, on_stored, on_finished, bounds,
                                    download_stop.get_token());
    if (stop.stop_requested())
        return std::unexpected(stopped_error());
    if (session_is_live(*app))
        return std::unexpected(found_after_hand_over(update));
    if (!package)
        return std::unexpected(std::move(package.error()));

    if (!signature)
        return std::unexpected(std::move(signature.error()));
    if (auto verified = signature->finish(*package); !verified)
        return std::unexpected(std::move(verified.error()));
    // The answer that offered the update is not signed: only the statement
    // makes the version compared above, the platform and the size the signed
    // ones. Read once the global signature has vouched for it.
    if (update.required_statement) {
        auto statement = parse_release_statement(signature->trusted_comment());
        if (!statement)
            return std::unexpected(std::move(statement.error()));
        ExpectedRelease expected = *update.required_statement;
        expected.size = package->size();
        if (auto bound = check_release_statement(*statement, expected); !bound)
            return std::unexpected(std::move(bound.error()));
    }

    // Verifying a large package takes a moment; look again before the
    // installer takes over.
    if (stop.stop_requested())
        return std::unexpected(stopped_error());
    if (session_is_live(*app))
        return std::unexpected(found_after_hand_over(update));

    // Noted before the installer starts, so the next launch can tell whether
    // it installed what it was offered as.
    remembered.memory().pending_install = OfferMemory::PendingInstall{
        update.version, fingerprint, app->config().version, running_program_digest().value_or("")};
    remembered.store();
    auto installed = install_package(update, *package);
    if (installed) {
        app->restart();
        std::abort(); // restart() does not return
    }
    if (installed.error().kind == UpdateError::Kind::installer_not_started) {
        installed.error().text = remember_failed_start(remembered.memory(), update.version,
                                                       fingerprint, now(), installed.error().text);
    } else {
        remembered.memory().pending_install.reset();
    }
    remembered.store();
    return std::unexpected(std::move(installed.error()));
}

} // namespace quorvan::updater
