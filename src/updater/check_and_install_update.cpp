#include "updater/check_and_install_update.hpp"

#include "updater/download_progress.hpp"
#include "updater/eval_in_main_window.hpp"
#include "updater/install_package.hpp"
#include "updater/signature_verifier.hpp"
#include "updater/splash_scripts.hpp"
#include "updater/update_checker.hpp"

#include <cstdlib>
#include <optional>
#include <utility>

namespace quorvan::updater {
namespace {

// The check alone, so that the checker is released as soon as it has answered.
std::expected<std::optional<AvailableUpdate>, UpdateError> check(const shell::AppHandlePtr& app) {
    auto checker = build_update_checker(app);
    if (!checker)
        return std::unexpected(std::move(checker.error()));
    return check_for_update(*checker);
}

} // namespace

std::expected<void, UpdateError> check_and_install_update(shell::AppHandlePtr app,
                                                          const DownloadBounds& bounds) {
    auto offered = check(app);
    if (!offered)
        return std::unexpected(std::move(offered.error()));
    if (!*offered)
        return {};
    const AvailableUpdate update = std::move(**offered);

    eval_in_main_window(*app, announcement_script(update.version));

    // The signature files are read before the download so that a prehashed
    // signature's digest grows with each chunk; verification then costs one
    // Ed25519 check after the last byte. A file that cannot be read is still
    // reported only after the download, as verification would report it.
    auto signature = prepare_signature_check(update.signature, update.public_key);

    DownloadProgress progress;
    auto on_chunk = [app, &progress](std::span<const std::uint8_t> chunk,
                                     std::optional<std::uint64_t> content_length) {
        report_download_chunk(*app, progress, chunk.size(), content_length);
    };
    // May run on a second thread; nothing else touches the signature until the
    // download has returned.
    auto on_stored = [&signature](std::span<const std::uint8_t> bytes) {
        if (signature)
            signature->update(bytes);
    };
    auto on_finished = [app] { report_download_finished(*app); };
    auto package = download_package(update, on_chunk, on_stored, on_finished, bounds);
    if (!package)
        return std::unexpected(std::move(package.error()));

    if (!signature)
        return std::unexpected(std::move(signature.error()));
    if (auto verified = signature->finish(*package); !verified)
        return std::unexpected(std::move(verified.error()));

    if (auto installed = install_package(update, *package); !installed)
        return std::unexpected(std::move(installed.error()));
    app->restart();
    std::abort(); // restart() does not return
}

} // namespace quorvan::updater
