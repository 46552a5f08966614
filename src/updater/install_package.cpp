/*
 * Turns a downloaded package into a running installer. The bytes are classified first, then placed
 * in a fresh work folder, and the path and kind of the installer found there decide the program
 * and its parameters. The work folder belongs to whichever step is running: preparation removes it
 * when placing fails, and after that it travels in the launch, so that a failed start can remove
 * it.
 */
#include "updater/install_package.hpp"

#include "platform/platform.hpp"
#include "text/utf8_path.hpp"
#include "updater/install_archive.hpp"
#include "updater/install_work_folder.hpp"
#include "updater/installer_arguments.hpp"
#include "updater/installer_kind.hpp"

namespace quorvan::updater {
namespace {

// Puts the installer on disk and reports where it lies and how to run it. It may fail with some
// files already written, for example halfway through an archive; clearing them is left to the
// caller, which removes the whole folder.
std::expected<FoundInstaller, UpdateError> place_installer(const AvailableUpdate& update,
                                                           std::span<const std::uint8_t> package,
                                                           PackageFormat format,
                                                           const std::filesystem::path& folder) {
    if (format == PackageFormat::zip_archive) {
        if (auto unpacked = unpack_zip_archive(package, folder); !unpacked)
            return std::unexpected(std::move(unpacked.error()));
        auto found = find_top_level_installer(folder);
        if (!found)
            return std::unexpected(std::move(found.error()));
        // Two layers are checked in turn: the outer one says whether the folder could be listed,
        // the inner one whether the listing held an installer.
        if (!*found)
            return std::unexpected(make_error(UpdateError::Kind::no_installer_in_archive,
                                              "binary for the current target not found in the "
                                              "archive"));
        return std::move(**found);
    }

    // Whatever is neither a ZIP archive nor an MSI package is handled as an NSIS installer here.
    const InstallerKind kind =
        format == PackageFormat::msi_package ? InstallerKind::msi : InstallerKind::nsis;
    // For app_name "App" and version "1.2.0" an MSI package becomes "App-1.2.0-installer.msi", any
    // other "App-1.2.0-installer.exe".
    auto path = folder / path_from_utf8(update.app_name + "-" + update.version + "-installer" +
                                        (kind == InstallerKind::msi ? ".msi" : ".exe"));
    if (auto written = write_new_file(path, package); !written)
        return std::unexpected(std::move(written.error()));
    return FoundInstaller{std::move(path), kind};
}

} // namespace

std::expected<InstallerLaunch, UpdateError>
prepare_installer_launch(const AvailableUpdate& update, std::span<const std::uint8_t> package) {
    const auto format = detect_package_format(package);
    if (!format)
        return std::unexpected(
            make_error(UpdateError::Kind::invalid_package, "invalid updater binary format"));

    auto folder = create_work_folder(platform::temporary_folder(), update.app_name, update.version);
    if (!folder)
        return std::unexpected(std::move(folder.error()));
    auto installer = place_installer(update, package, *format, *folder);
    if (!installer) {
        // The folder must go here, since the caller gets only the error and never learns the path.
        remove_work_folder(*folder);
        return std::unexpected(std::move(installer.error()));
    }

    const std::string installer_path = path_to_utf8(installer->path);
    const auto arguments = installer_arguments({
        .kind = installer->kind,
        .installer_path = installer_path,
        .install_mode = update.install_mode,
        .installer_args = update.installer_args,
        .launch_args = update.launch_args,
    });
    InstallerLaunch launch;
    // An MSI package is data for msiexec, which finds it through the "/i" argument, while an NSIS
    // installer is itself the program to start.
    launch.program =
        installer->kind == InstallerKind::msi
            ? path_from_utf8(msiexec_program(platform::environment_variable("SYSTEMROOT")))
            : installer->path;
    launch.parameters = join_parameters(arguments);
    // Hands the folder over to the caller, who has to remove it if the launch comes to nothing.
    launch.work_folder = std::move(*folder);
    return launch;
}

std::expected<void, UpdateError> install_package(const AvailableUpdate& update,
                                                 std::span<const std::uint8_t> package) {
    auto launch = prepare_installer_launch(update, package);
    if (!launch)
        return std::unexpected(std::move(launch.error()));
    // Started while the window still stands, so that an installer that cannot
    // run (quarantined, forbidden by a policy) leaves the user in the program;
    // the window's clean-up runs before the installer does.
    if (auto started =
            platform::start_program(launch->program, launch->parameters, update.before_exit);
        !started) {
        remove_work_folder(launch->work_folder);
        return std::unexpected(
            make_error(UpdateError::Kind::installer_not_started, std::move(started.error())));
    }
    // At once: this runs on a worker thread while the event loop still owns
    // the main thread, so no static destructors may run behind its back.
    platform::end_process(0);
}

} // namespace quorvan::updater
