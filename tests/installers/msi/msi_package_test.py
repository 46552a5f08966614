#!/usr/bin/python3
"""The MSI package under Wine: what msiexec installs, replaces, refuses,
starts and removes.

    msi_package_test.py --scenario NAME --packages DIR --loader DLL --probe EXE
                        --prefix PREFIX --keys DIR --ca DIR --work DIR

DIR holds Quorvan-1.1.3.msi and Quorvan-1.2.0.msi, made by
quorvan_add_msi_installer from test copies of the program (web app
https://localhost/, update service https://localhost) with the stand-in web
view runtime (tests/webview2/standin/) as their WebView2Loader.dll, so a
started copy writes to the stand-in's log which program it is and the command
line it was given.

Scenarios:
  install            /qn puts the program, the loader and the shortcut in the
                     user's profile, with an entry in the installed programs,
                     and starts nothing
  upgrade            1.2.0 over 1.1.3 replaces it; the user's data stays
  downgrade_refused  1.1.3 over 1.2.0 (itself an upgrade) fails and leaves
                     1.2.0 as it was
  launch             the command the program runs when it updates itself
                     (AUTOLAUNCHAPP=True, LAUNCHAPPARGS), in each install
                     mode, starts the installed program with those arguments,
                     spaces and quotes kept; AUTOLAUNCHAPP other than True
                     starts nothing
  update_cycle       the installed 1.1.3, started with arguments, finds 1.2.0
                     on the loopback update service, installs it with msiexec
                     and the new program starts with the same arguments
  uninstall          /x removes the program, the shortcut and the entry, and
                     keeps the user's data folder

Each run works on its own copy of the stand-in tests' Wine prefix, in a Wine
session of its own, inside a network namespace with only a loopback interface
and, for the scenarios that start the program, under Xvfb.
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(HERE)))
SUPPORT = os.path.join(ROOT, "tests", "support")
WINE_RUN = os.path.join(SUPPORT, "wine_run.sh")
SERVICE = os.path.join(ROOT, "scripts", "demo", "demo_service.py")
sys.path.insert(0, SUPPORT)
sys.path.insert(0, os.path.join(ROOT, "tests", "webview2", "standin"))
import standin_log  # noqa: E402  (the stand-in's own log reader)
import wine_scenario  # noqa: E402
import scenario_checks  # noqa: E402
from scenario_checks import check, wait_for  # noqa: E402
from wine_scenario import find_window  # noqa: E402

OLD, NEW = "1.1.3", "1.2.0"
UNINSTALL_KEYS = (r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall",
                  r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall")
# msiexec ends with 1603 for a failed installation; a Linux exit status keeps
# its low byte.
INSTALL_FAILURE = 1603 & 0xFF
# Arguments as the program passes its own on (src/updater/installer_arguments.cpp):
# the LAUNCHAPPARGS text on msiexec's command line, and the arguments the
# started program should see. Wine's msiexec drops every quote of a property's
# value instead of reading a doubled one as a quote, so arguments with spaces
# or quotes reach the package through the Windows Installer's own interface
# (msi_install_probe), as msiexec on Windows hands them on.
PLAIN_PROPERTY = PLAIN_ARGUMENTS = "--flag -key=value"
QUOTED_PROPERTY = '--flag ""a space"" ""x""""y"" -key=""va lue""'
QUOTED_ARGUMENTS = '--flag "a space" "x""y" -key="va lue"'
# Wine, a cold session and a loaded machine: upper bounds for waiting only.
START_UP = 90


class Run:
    def __init__(self, args):
        self.args = args
        self.work = os.path.join(args.work, args.scenario)
        shutil.rmtree(self.work, ignore_errors=True)
        os.makedirs(self.work)
        self.prefix, self.env = wine_scenario.copy_prefix(args.prefix, self.work)
        self.log = os.path.join(self.work, "standin.log")
        self.requests = os.path.join(self.work, "requests.log")
        self.stderr_path = os.path.join(self.work, "stderr.txt")
        self.service = None
        self.program = None
        # The updater downloads into a folder with a space and a letter
        # beyond ASCII in its name; the packages here lie in one like it.
        self.downloads = os.path.join(self.work, "Scaricati è")
        os.makedirs(self.downloads)
        self.packages = {}
        for version in (OLD, NEW):
            self.packages[version] = os.path.join(self.downloads, f"Quorvan-{version}.msi")
            shutil.copy(os.path.join(args.packages, f"Quorvan-{version}.msi"),
                        self.packages[version])
        # Whatever the installer starts inherits this and logs through the stand-in.
        self.env["QUORVAN_STANDIN_LOG"] = standin_log.windows_path(self.log)
        folders = self.wine("cmd.exe", "/c", "echo %LOCALAPPDATA%& echo %APPDATA%").stdout
        local, roaming = [l.strip() for l in folders.splitlines() if l.strip()][-2:]
        self.local_appdata = self.host_path(local)
        self.install_dir = os.path.join(self.local_appdata, "Programs", "Quorvan")
        self.user_data = os.path.join(self.local_appdata, "com.quorvan.app")
        self.shortcut = os.path.join(self.host_path(roaming), "Microsoft", "Windows",
                                     "Start Menu", "Programs", "Quorvan.lnk")
        self.installed_exe_windows = local + r"\Programs\Quorvan\quorvan.exe"

    def host_path(self, windows):
        """The host path of a C: path in this run's prefix."""
        check(windows[:3].upper() == "C:\\", f"not a C: path: {windows!r}")
        return os.path.join(self.prefix, "drive_c", *windows[3:].split("\\"))

    # Wine ----------------------------------------------------------------
    def wine(self, *command):
        return wine_scenario.wine(self.env, self.work, *command)

    def msiexec(self, *arguments):
        started = time.monotonic()
        done = self.wine("msiexec.exe", *arguments)
        print(f"msiexec {' '.join(arguments)}: status {done.returncode} after "
              f"{time.monotonic() - started:.1f} s", flush=True)
        return done.returncode

    def install(self, version, *options):
        return self.msiexec("/i", standin_log.windows_path(self.packages[version]), "/qn",
                            *options)

    def install_through_probe(self, version, properties):
        text = os.path.join(self.work, "properties.txt")
        with open(text, "w", encoding="utf-8") as f:
            f.write(properties)
        done = self.wine(standin_log.windows_path(self.args.probe),
                         standin_log.windows_path(self.packages[version]),
                         standin_log.windows_path(text))
        print(f"{done.stdout.strip()} for {properties}", flush=True)
        return done.returncode

    def run_batch(self, name, line):
        """Runs one command line exactly as written, the way ShellExecuteW
        hands the updater's parameter text to msiexec, through a batch file
        (a command line given to Wine as arguments would be quoted anew). The
        batch lies beside the packages, which it names as %~dp0..., so its
        own text stays ASCII."""
        batch = os.path.join(self.downloads, name)
        with open(batch, "w", encoding="ascii", newline="\r\n") as f:
            f.write("@echo off\n" + line + "\nexit /b %ERRORLEVEL%\n")
        started = time.monotonic()
        done = self.wine("cmd.exe", "/c", standin_log.windows_path(batch))
        print(f"{line}: status {done.returncode} after {time.monotonic() - started:.1f} s",
              flush=True)
        return done.returncode

    # What is installed ---------------------------------------------------------
    def uninstall_entries(self):
        """The installed-programs entries named Quorvan, by key, from both
        roots (Windows lists a per-user product under HKCU, Wine under HKLM)."""
        entries = {}
        for root in UNINSTALL_KEYS:
            entries.update(wine_scenario.registry_keys(self.env, self.work, root) or {})
        return {k: v for k, v in entries.items() if v.get("DisplayName") == "Quorvan"}

    def installed_version(self):
        return wine_scenario.file_version(os.path.join(self.install_dir, "quorvan.exe"))

    def check_installed(self, version):
        exe = os.path.join(self.install_dir, "quorvan.exe")
        if not check(os.path.isfile(exe), f"no {exe}"):
            return
        check(sorted(os.listdir(self.install_dir)) == ["WebView2Loader.dll", "quorvan.exe"],
              f"installed files: {sorted(os.listdir(self.install_dir))}")
        check(self.installed_version() == version + ".0",
              f"the installed program's version is {self.installed_version()}, not {version}.0")
        codes = wine_scenario.package_kind_codes(exe)
        check(codes == ["MSI"], f"package kind in the installed program: {codes}")
        with open(os.path.join(self.install_dir, "WebView2Loader.dll"), "rb") as f, \
                open(self.args.loader, "rb") as g:
            check(f.read() == g.read(), "the installed WebView2Loader.dll is not the one given")
        if check(os.path.isfile(self.shortcut), f"no shortcut {self.shortcut}"):
            with open(self.shortcut, "rb") as f:
                link = f.read()
            check(self.installed_exe_windows.encode("ascii") in link,
                  f"the shortcut does not name {self.installed_exe_windows}")
        entries = self.uninstall_entries()
        if check(len(entries) == 1, f"installed-programs entries: {entries}"):
            (key, entry), = entries.items()
            check(re.search(r"\\\{[0-9A-F-]{36}\}$", key), f"entry key {key}")
            product = key.rsplit("\\", 1)[1]
            check(entry.get("DisplayVersion") == version, f"entry {entry}")
            check(entry.get("Publisher") == "Quorvan", f"entry {entry}")
            check(entry.get("InstallLocation", "").rstrip("\\").lower() ==
                  self.installed_exe_windows.rsplit("\\", 1)[0].lower(), f"entry {entry}")
            check(entry.get("UninstallString", "").lower() == f"msiexec.exe /x{product}".lower(),
                  f"entry {entry}")

    def check_nothing_installed(self):
        check(not os.path.exists(self.install_dir),
              f"{self.install_dir} is left: {os.listdir(self.install_dir)}"
              if os.path.isdir(self.install_dir) else f"{self.install_dir} is left")
        check(not os.path.exists(self.shortcut), f"{self.shortcut} is left")
        check(not self.uninstall_entries(), f"entries left: {self.uninstall_entries()}")

    def place_user_data(self):
        os.makedirs(self.user_data, exist_ok=True)
        kept = os.path.join(self.user_data, "cookies.sqlite")
        with open(kept, "w") as f:
            f.write("the user's own\n")
        return kept

    # The program ---------------------------------------------------------------
    def loaded(self):
        """The stand-in's records of the copies of quorvan.exe that loaded it
        (its browser process is rundll32 and is left out)."""
        return [r for r in standin_log.events_named(standin_log.read(self.log), "loaded")
                if r.get("image", "").lower().endswith("\\quorvan.exe")]

    def running_programs(self):
        """Processes of this run's Wine prefix running quorvan.exe. An
        installer that starts the program without waiting has created its
        process before it ends, so this needs no waiting."""
        found = []
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    command = f.read()
                with open(f"/proc/{pid}/environ", "rb") as f:
                    environment = f.read().split(b"\0")
            except OSError:
                continue
            if (b"quorvan.exe" in command.lower()
                    and b"WINEPREFIX=" + self.prefix.encode() in environment):
                found.append(command.replace(b"\0", b" ").decode(errors="replace"))
        return found

    def screenshot(self, name):
        shot = os.path.join(self.work, name)
        subprocess.run(["import", "-window", "root", shot], check=True)
        print(f"screenshot: {shot}", flush=True)

    def close_program_window(self, shot):
        """Takes a picture of the started program's window, closes it and
        waits for it to go."""
        window = wait_for(find_window, START_UP)
        if not check(window, "the started program shows no window"):
            return
        time.sleep(1)  # let it paint before the picture
        self.screenshot(shot)
        wine_scenario.close_window(window)
        check(wait_for(lambda: not find_window(), 30), "the program's window stayed")

    def start_service(self, version):
        package = self.packages[version]
        signature = package + ".minisig"
        subprocess.run(["minisign", "-S", "-s", os.path.join(self.args.keys, "update.key"),
                        "-m", package, "-x", signature], check=True,
                       stdout=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
        self.service = subprocess.Popen(
            [sys.executable, SERVICE, "--port", "443",
             "--cert", os.path.join(self.args.ca, "server.pem"),
             "--key", os.path.join(self.args.ca, "server.key"), "--log", self.requests,
             "--offer", version, "--package", package, "--signature", signature],
            stdout=subprocess.PIPE, text=True)
        ready = self.service.stdout.readline()
        if not ready.startswith("ready"):
            sys.exit(f"the demo service did not start: {ready!r}")

    def start_installed(self, *arguments):
        # Standard error goes to a file: what the program starts inherits it.
        with open(self.stderr_path, "wb") as stderr:
            self.program = subprocess.Popen(["bash", WINE_RUN, self.installed_exe_windows,
                                             *arguments], env=self.env,
                                            stdout=subprocess.DEVNULL, stderr=stderr)

    def stderr_text(self):
        with open(self.stderr_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def finish(self):
        scenario_checks.stop_process(self.program)
        if self.service and self.service.poll() is None:
            self.service.kill()
            self.service.wait()
        wine_scenario.stop_wine(self.env, self.work)


def check_started(run, record, arguments):
    """The record of a started copy: the installed program, given the
    arguments after its own path (quoted or not, as the installer chose)."""
    command_line = record["command_line"]
    match = re.fullmatch(r'("[^"]*"|\S+)(?: (.*))?', command_line)
    program = match.group(1).strip('"') if match else None
    check(program and program.lower() == run.installed_exe_windows.lower(),
          f"started as {command_line!r}: not the installed program")
    check(match and (match.group(2) or "") == arguments,
          f"started as {command_line!r}, not with {arguments!r}")
    check(record["image"].lower() == run.installed_exe_windows.lower(),
          f"the started program is {record['image']}")


# --- Scenarios ----------------------------------------------------------------

def scenario_install(run):
    check(run.install(OLD) == 0, "the installation failed")
    run.check_installed(OLD)
    # Wine's registry, as msiexec left it: the shortcut's component is kept
    # track of under the user's key.
    value = run.wine("reg.exe", "query", r"HKCU\Software\Quorvan", "/v", "StartMenuShortcut")
    check(value.returncode == 0, f"HKCU\\Software\\Quorvan: {value.stdout}")
    check(not run.running_programs(), f"the program was started: {run.running_programs()}")


def scenario_upgrade(run):
    check(run.install(OLD) == 0, "the installation of 1.1.3 failed")
    kept = run.place_user_data()
    check(run.install(NEW) == 0, "the installation of 1.2.0 failed")
    run.check_installed(NEW)
    check(os.path.isfile(kept), "the upgrade removed the user's data")


def scenario_downgrade_refused(run):
    # 1.2.0 as an upgrade: what the refusal rests on is what 1.2.0 registered,
    # and the removal of 1.1.3 must not have taken it along.
    check(run.install(OLD) == 0, "the installation of 1.1.3 failed")
    check(run.install(NEW) == 0, "the installation of 1.2.0 failed")
    status = run.install(OLD)
    check(status == INSTALL_FAILURE, f"1.1.3 over 1.2.0 ended with {status}, not 1603")
    run.check_installed(NEW)


def scenario_launch(run):
    msiexec = r"%SYSTEMROOT%\System32\msiexec.exe"
    new = standin_log.windows_path(run.packages[NEW])
    in_batch = f"%~dp0{os.path.basename(run.packages[NEW])}"
    # Anything but True starts nothing; neither does an install without it.
    for line in (f'"{msiexec}" /i "{in_batch}" /qn',
                 f'"{msiexec}" /i "{in_batch}" /qn AUTOLAUNCHAPP=False LAUNCHAPPARGS="--x"'):
        check(run.run_batch("install.bat", line) == 0, f"{line} failed")
        check(not run.running_programs(), f"{line} started {run.running_programs()}")
        check(run.msiexec("/x", new, "/qn") == 0, "the removal failed")
    check(not run.loaded(), f"the program was started: {run.loaded()}")

    def updated(how, install, arguments, shot):
        """An update of the installed 1.1.3 by `install`, which should start
        1.2.0 with `arguments`."""
        check(run.install(OLD) == 0, "the installation of 1.1.3 failed")
        before = len(run.loaded())
        check(install() == 0, f"{how} failed")
        check(run.running_programs(), f"{how}: no quorvan.exe runs once the installer has ended")
        started = wait_for(lambda: run.loaded()[before:], START_UP)
        if check(started, f"{how} did not start the program"):
            check_started(run, started[0], arguments)
            run.close_program_window(shot)
        run.check_installed(NEW)
        check(run.msiexec("/x", new, "/qn") == 0, "the removal failed")

    # The command the program runs, in each of its install modes.
    for mode in ("/passive", "/quiet", "/qb+"):
        line = (f'"{msiexec}" /i "{in_batch}" {mode} /promptrestart AUTOLAUNCHAPP=True '
                f'LAUNCHAPPARGS="{PLAIN_PROPERTY}"')
        updated(line, lambda: run.run_batch("update.bat", line), PLAIN_ARGUMENTS,
                f"started-after{mode.replace('/', '-')}.png")
    # Arguments with spaces and quotes, handed on as msiexec reads them.
    properties = f'AUTOLAUNCHAPP=True LAUNCHAPPARGS="{QUOTED_PROPERTY}"'
    updated(properties, lambda: run.install_through_probe(NEW, properties), QUOTED_ARGUMENTS,
            "started-with-quoted-arguments.png")


def scenario_update_cycle(run):
    check(run.install(OLD) == 0, "the installation of 1.1.3 failed")
    run.start_service(NEW)
    # Arguments msiexec passes on under Wine too (see PLAIN_PROPERTY).
    run.start_installed(*PLAIN_ARGUMENTS.split())
    status = None
    try:
        status = run.program.wait(timeout=START_UP + 60)
    except subprocess.TimeoutExpired:
        pass
    check(status == 0, f"1.1.3 ended with {status}; standard error: {run.stderr_text()}")
    started = wait_for(lambda: len(run.loaded()) >= 2 and run.loaded(), START_UP)
    if check(started, f"1.2.0 was not started: {run.loaded()}"):
        print(f"started: {[r['command_line'] for r in started]}", flush=True)
        check_started(run, started[1], PLAIN_ARGUMENTS)
        run.close_program_window("started-after-update.png")
    run.check_installed(NEW)
    with open(run.requests) as f:
        check("/packages/Quorvan-1.2.0.msi" in f.read(), "the package was never downloaded")


def scenario_uninstall(run):
    check(run.install(OLD) == 0, "the installation failed")
    kept = run.place_user_data()
    check(run.msiexec("/x", standin_log.windows_path(run.packages[OLD]), "/qn") == 0,
          "the removal failed")
    run.check_nothing_installed()
    check(os.path.isfile(kept), "the removal took the user's data folder")


SCENARIOS = {
    "install": scenario_install,
    "upgrade": scenario_upgrade,
    "downgrade_refused": scenario_downgrade_refused,
    "launch": scenario_launch,
    "update_cycle": scenario_update_cycle,
    "uninstall": scenario_uninstall,
}
DISPLAY = {"launch", "update_cycle"}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--scenario", required=True, choices=sorted(SCENARIOS))
    for name in ("packages", "loader", "probe", "prefix", "keys", "ca", "work"):
        parser.add_argument("--" + name, required=True)
    parser.add_argument("--inner", action="store_true")
    args = parser.parse_args()
    if not args.inner:
        return scenario_checks.run_isolated(__file__, sys.argv[1:], args.ca,
                                            display=args.scenario in DISPLAY)
    return scenario_checks.run_scenario(SCENARIOS[args.scenario], Run(args))


if __name__ == "__main__":
    sys.exit(main())
