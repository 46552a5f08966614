/*
 * Turns received byte counts into page updates, running a script only when the whole percentage
 * changes. The caller keeps one DownloadProgress for the download and passes it with each chunk;
 * bytes are counted even while no length is known.
 */
#include "updater/download_progress.hpp"

#include "updater/eval_in_main_window.hpp"
#include "updater/splash_scripts.hpp"

#include <algorithm>

namespace quorvan::updater {

std::optional<std::uint64_t>
advance_download_progress(DownloadProgress& progress, std::uint64_t chunk_length,
                          std::optional<std::uint64_t> content_length) {
    progress.downloaded_bytes += chunk_length;
    if (!content_length || *content_length == 0)
        return std::nullopt;
    // 128 bits so that no byte count can wrap the product.
    auto percent = static_cast<std::uint64_t>(std::min<unsigned __int128>(
        static_cast<unsigned __int128>(progress.downloaded_bytes) * 100 / *content_length, 100));
    // With 200 bytes expected, 50 received give 25 and 51 give 25 again, so nothing is returned.
    // The cap at 100 covers a body longer than announced, and the initial -1 lets 0 percent be
    // reported.
    if (static_cast<std::int64_t>(percent) == progress.last_reported_percent)
        return std::nullopt;
    progress.last_reported_percent = static_cast<std::int64_t>(percent);
    return percent;
}

void report_download_chunk(shell::AppHandle& app, DownloadProgress& progress,
                           std::uint64_t chunk_length,
                           std::optional<std::uint64_t> content_length) {
    if (auto percent = advance_download_progress(progress, chunk_length, content_length))
        eval_in_main_window(app, progress_script(*percent));
}

void report_download_finished(shell::AppHandle& app) {
    eval_in_main_window(app, installing_script);
}

} // namespace quorvan::updater
