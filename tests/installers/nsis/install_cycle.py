#!/usr/bin/python3
"""Install, update and uninstall under Wine, as a user and the updater do it.

Two copies of the program, 1.1.3 and 1.2.0, are packed into per-user
installers carrying the stand-in web view runtime (tests/webview2/standin/)
in place of the real loader, whose log records each process that loads it
with its command line. Each run starts from a copy of a fresh Wine prefix,
inside its own network namespace, with the test CA trusted in a mount
namespace only, under Xvfb with its own D-Bus session. The release tool
publishes 1.2.0 into a folder that the demo service serves on
https://localhost.

Scenarios:
  update        1.1.3 installed silently (files, shortcut, Add/Remove entry,
                package-kind code, the missing-runtime note); started with two
                arguments it finds, downloads, verifies and starts the 1.2.0
                installer, which replaces the files and starts 1.2.0 with the
                same arguments; the user data survives; a silent uninstall
                removes everything but the user data
  tampered      a published 1.2.0 with one byte changed after signing is
                refused; 1.1.3 stays installed and runs on
  ended_midway  the 1.2.0 installer ended while it waits for a running copy
                leaves 1.1.3 installed and runnable
  running_copy  a copy that does not end by itself is ended by the passive
                installer after its wait, and the update goes through
  cannot_replace
                the 1.2.0 installer, run as the updater runs it, cannot
                replace quorvan.exe (the file is made immutable): every file
                it had swapped is put back, 1.1.3's files hash as before, the
                Add/Remove entry still says 1.1.3, and 1.1.3 is started again
                with the same arguments
  uninstall_running
                uninstalling while 1.1.3 runs ends it first and removes
                everything; nothing is left behind
  swap_ended_at_each_step
                a test-only 1.2.0 installer that stops after a given step of
                its swap (each of the six in turn) is ended there; the next
                start of the program leaves one whole version, 1.1.3's or
                1.2.0's files, never a mixture
  full_disk     the install folder on a small file system of its own, with
                room for 1.1.3 but not for 1.2.0 beside it: the update stops
                before writing anything, and 1.1.3 is started again
  rollback_*    a 1.2.0 that fails on purpose is rolled back (see
                rollback_scenario)
"""

import argparse
import hashlib
import os
import shutil
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(HERE)))
SUPPORT = os.path.join(ROOT, "tests", "support")
SERVICE = os.path.join(ROOT, "scripts", "demo", "demo_service.py")
WINE_RUN = os.path.join(SUPPORT, "wine_run.sh")
sys.path.insert(0, SUPPORT)
sys.path.insert(0, os.path.join(ROOT, "tests", "webview2", "standin"))
import standin_log  # noqa: E402
import wine_scenario  # noqa: E402
from scenario_checks import check, wait_for  # noqa: E402
from wine_scenario import find_window, window_exists  # noqa: E402
import scenario_checks  # noqa: E402

OLD, NEW = "1.1.3", "1.2.0"
UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\com.quorvan.app"
ARGUMENTS = ["first arg", "--second"]
# A cold Wine session on a loaded machine: upper bounds for waiting only.
START_UP = 90
UPDATE = 180


class Cycle:
    def __init__(self, args, name):
        self.args = args
        self.work = os.path.join(args.work, name)
        shutil.rmtree(self.work, ignore_errors=True)
        os.makedirs(self.work)
        self.prefix, self.env = wine_scenario.copy_prefix(args.prefix, self.work)
        users = os.path.join(self.prefix, "drive_c", "users")
        user = next(u for u in sorted(os.listdir(users)) if u != "Public")
        self.home = os.path.join(users, user)
        self.local = os.path.join(self.home, "AppData", "Local")
        self.install_dir = os.path.join(self.local, "Programs", "Quorvan")
        self.program = os.path.join(self.install_dir, "quorvan.exe")
        self.windows_program = rf"C:\users\{user}\AppData\Local\Programs\Quorvan\quorvan.exe"
        self.shortcut = os.path.join(self.home, "AppData", "Roaming", "Microsoft", "Windows",
                                     "Start Menu", "Programs", "Quorvan.lnk")
        self.data_file = os.path.join(self.local, "com.quorvan.app", "keep-me.txt")
        # Wine's %TEMP% for the user.
        self.setup_log = os.path.join(self.home, "Temp", "Quorvan-setup.log")
        self.log = os.path.join(self.work, "standin.log")
        self.requests = os.path.join(self.work, "requests.log")
        self.publish_dir = os.path.join(self.work, "publish")
        self.env["QUORVAN_STANDIN_LOG"] = standin_log.windows_path(self.log)
        self.env["QUORVAN_WINE_LOCALE"] = "it_IT.UTF-8"
        self.service = None
        self.running = []
        self.stderr_paths = []

    # Wine ------------------------------------------------------------------
    def wine(self, *command, timeout=UPDATE):
        return wine_scenario.wine(self.env, self.work, *command, timeout=timeout)

    def registry(self, key):
        """The values of a key as {name: text}, or None when it is missing."""
        keys = wine_scenario.registry_keys(self.env, self.work, key)
        return next(iter(keys.values()), {}) if keys is not None else None

    # Installers --------------------------------------------------------------
    def installer(self, version):
        return os.path.join(self.args.installers, f"Quorvan-{version}-setup.exe")

    def install(self, version, *switches):
        started = time.monotonic()
        done = self.wine(self.installer(version), *switches)
        took = time.monotonic() - started
        print(f"installing {version} with {' '.join(switches)} took {took:.1f} s "
              f"(status {done.returncode})", flush=True)
        check(done.returncode == 0, f"the {version} installer ended with {done.returncode}: "
                                    f"{done.stdout}")
        return took

    def installed_version(self):
        return wine_scenario.file_version(self.program)

    def setup_notes(self):
        if not os.path.exists(self.setup_log):
            return ""
        with open(self.setup_log, "rb") as f:
            return f.read().decode("utf-16")

    def expect_installed(self, version):
        """Files, shortcut, Add/Remove entry and code of an installed version."""
        names = sorted(os.listdir(self.install_dir)) if os.path.isdir(self.install_dir) else []
        check(names == ["WebView2Loader.dll", "quorvan.exe", "uninstall.exe"],
              f"installed files: {names}")
        check(os.path.exists(self.shortcut), f"no shortcut {self.shortcut}")
        check(self.installed_version() == version + ".0",
              f"installed version {self.installed_version()}, not {version}.0")
        codes = wine_scenario.package_kind_codes(self.program)
        check(codes == ["NSS"], f"package-kind codes {codes}")
        entry = self.registry(UNINSTALL_KEY) or {}
        folder = self.windows_program.rsplit("\\", 1)[0]
        expected = {
            "DisplayName": "Quorvan",
            "DisplayVersion": version,
            "Publisher": "Quorvan",
            "DisplayIcon": self.windows_program + ",0",
            "InstallLocation": folder,
            "UninstallString": f'"{folder}\\uninstall.exe"',
            "QuietUninstallString": f'"{folder}\\uninstall.exe" /S',
            "NoModify": "0x1",
            "NoRepair": "0x1",
        }
        for name, value in expected.items():
            check(entry.get(name) == value, f"Add/Remove {name}: {entry.get(name)!r}, "
                                            f"not {value!r}")
        size = int(entry.get("EstimatedSize", "0"), 16)
        on_disk = sum(os.path.getsize(os.path.join(self.install_dir, n)) for n in names) // 1024
        check(abs(size - on_disk) <= 8, f"EstimatedSize {size} KiB, files {on_disk} KiB")

    def tree_digest(self):
        """{name: sha256} of every file in the install folder."""
        digests = {}
        for name in sorted(os.listdir(self.install_dir)):
            with open(os.path.join(self.install_dir, name), "rb") as f:
                digests[name] = hashlib.sha256(f.read()).hexdigest()
        return digests

    def place_user_data(self):
        os.makedirs(os.path.dirname(self.data_file), exist_ok=True)
        with open(self.data_file, "w") as f:
            f.write("the user's own\n")

    # Publishing ------------------------------------------------------------
    def publish(self, tamper=False, version=NEW, source=None):
        """The release tool signs an installer (the 1.2.0 one unless told) and
        writes latest.json; the demo service serves the folder."""
        installer = os.path.join(self.work, f"Quorvan-{version}-setup.exe")
        shutil.copy(source or self.installer(version), installer)
        os.makedirs(self.publish_dir, exist_ok=True)
        done = subprocess.run(
            [self.args.release_tool, "--installer", installer, "--version", version,
             "--url", f"https://localhost/Quorvan-{version}-setup.exe",
             "--secret-key", os.path.join(self.args.keys, "update.key"),
             "--out", self.publish_dir],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
            stdin=subprocess.DEVNULL)
        if not check(done.returncode == 0, f"quorvan-release: {done.stdout}"):
            return False
        if tamper:
            published = os.path.join(self.publish_dir, f"Quorvan-{version}-setup.exe")
            with open(published, "r+b") as f:
                f.seek(os.path.getsize(published) // 2)
                byte = f.read(1)
                f.seek(-1, os.SEEK_CUR)
                f.write(bytes([byte[0] ^ 0x01]))
        if self.service is not None:
            return True
        self.service = subprocess.Popen(
            [sys.executable, SERVICE, "--port", "443",
             "--cert", os.path.join(self.args.ca, "server.pem"),
             "--key", os.path.join(self.args.ca, "server.key"),
             "--folder", self.publish_dir, "--log", self.requests],
            stdout=subprocess.PIPE, text=True)
        ready = self.service.stdout.readline()
        if not ready.startswith("ready"):
            sys.exit(f"the demo service did not start: {ready!r}")
        return True

    def asked(self, path_start):
        if not os.path.exists(self.requests):
            return []
        with open(self.requests) as f:
            return [line.split(" ", 1)[1] for line in f.read().splitlines()
                    if line.split(" ", 1)[1].startswith(path_start)]

    # The program -------------------------------------------------------------
    def start_program(self, *arguments):
        stderr_path = os.path.join(self.work, f"stderr-{len(self.running)}.txt")
        self.stderr_paths.append(stderr_path)
        process = subprocess.Popen(["bash", WINE_RUN, self.windows_program] + list(arguments),
                                   env=self.env, stdout=subprocess.DEVNULL,
                                   stderr=open(stderr_path, "wb"))
        self.running.append(process)
        return process

    def stderr_lines(self):
        lines = []
        for path in self.stderr_paths:
            with open(path, encoding="utf-8", errors="replace") as f:
                lines += [l.rstrip("\r") for l in f.read().splitlines()]
        return lines

    def loads(self):
        """Each start of the installed program, as the stand-in saw it load."""
        return [r for r in standin_log.StandinLog(self.log).events("loaded")
                if r.get("image", "").lower() == self.windows_program.lower()]

    def wait_for_window(self):
        window = wait_for(find_window, START_UP, step=0.25)
        check(window is not None, f"no window titled Quorvan; stderr: {self.stderr_lines()}")
        return window

    def close(self, window, process=None):
        wine_scenario.close_window(window)
        check(wait_for(lambda: not window_exists(window), 30), "the window stayed")
        if process is not None:
            try:
                status = process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                status = None
            check(status == 0, f"the program ended with {status}")

    def finish(self):
        for process in self.running:
            scenario_checks.stop_process(process)
        if self.service and self.service.poll() is None:
            self.service.kill()
            self.service.wait()
        wine_scenario.stop_wine(self.env, self.work)


def running_matching(text):
    """Whether a process whose command line holds the text is running."""
    return subprocess.run(["pgrep", "-f", text], stdout=subprocess.DEVNULL).returncode == 0


# --- Scenarios ----------------------------------------------------------------

def expect_first_install(cycle):
    cycle.install(OLD, "/S")
    cycle.expect_installed(OLD)
    notes = cycle.setup_notes()
    check("WebView2 non è installato" in notes and
          "https://developer.microsoft.com/microsoft-edge/webview2/" in notes,
          f"the silent install did not note the missing runtime: {notes!r}")
    cycle.place_user_data()


def scenario_update(cycle):
    expect_first_install(cycle)
    if not cycle.publish():
        return
    old = cycle.start_program(*ARGUMENTS)
    # 1.1.3 checks, downloads, verifies, starts the installer and ends.
    status = None
    try:
        status = old.wait(timeout=START_UP + UPDATE)
    except subprocess.TimeoutExpired:
        pass
    ended = time.time() * 1000
    check(status == 0, f"1.1.3 ended with {status}; stderr: {cycle.stderr_lines()}")
    check(cycle.asked(f"/api/updates/desktop/windows/x86_64/{OLD}"),
          "1.1.3 never asked the update service")
    loads = wait_for(lambda: len(cycle.loads()) >= 2 and cycle.loads(), UPDATE, step=0.25)
    if not check(loads, f"1.2.0 was never started; setup notes: {cycle.setup_notes()!r}"):
        return
    first, second = loads[0], loads[1]
    print(f"1.1.3 started as: {first['command_line']}", flush=True)
    print(f"1.2.0 started as: {second['command_line']}", flush=True)
    print(f"from 1.1.3's end to 1.2.0's start (the update under Wine): "
          f"{(second['t'] - ended) / 1000:.1f} s", flush=True)
    given = ' "first arg" --second'
    check(first["command_line"].endswith(given), f"1.1.3's command line {first['command_line']!r}")
    check(second["command_line"].endswith(given),
          f"1.2.0 was not started with the same arguments: {second['command_line']!r}")
    check(second["process"] != first["process"], "the same process loaded twice")
    # The passive installer closes by itself once it has started 1.2.0.
    check(wait_for(lambda: not running_matching(f"Quorvan-{NEW}-installer.exe"), 60),
          "the 1.2.0 installer is still running after it started the program")
    window = cycle.wait_for_window()
    # 1.2.0 asks with its own version and finds nothing newer.
    check(wait_for(lambda: cycle.asked(f"/api/updates/desktop/windows/x86_64/{NEW}"), START_UP),
          f"1.2.0 never asked the update service: {cycle.asked('/')}")
    if window:
        cycle.close(window)
    cycle.expect_installed(NEW)
    check(os.path.exists(cycle.data_file), "the user data file is gone after the update")
    notes = cycle.setup_notes()
    check(f"Quorvan {NEW} installato." in notes, f"setup notes: {notes!r}")

    uninstaller = os.path.join(cycle.install_dir, "uninstall.exe")
    started = time.monotonic()
    done = cycle.wine(uninstaller, "/S")
    check(done.returncode == 0, f"the uninstaller ended with {done.returncode}: {done.stdout}")
    # The uninstaller runs on from a copy of itself so it can remove its file.
    gone = wait_for(lambda: not os.path.exists(cycle.install_dir), 60, step=0.25)
    print(f"the silent uninstall took {time.monotonic() - started:.1f} s", flush=True)
    if not gone:
        check(False, f"the install folder is still there: {os.listdir(cycle.install_dir)}")
    check(not os.path.exists(cycle.shortcut), "the shortcut is still there")
    check(cycle.registry(UNINSTALL_KEY) is None, "the Add/Remove entry is still there")
    check(os.path.exists(cycle.data_file), "the silent uninstall removed the user data")


def scenario_tampered(cycle):
    expect_first_install(cycle)
    if not cycle.publish(tamper=True):
        return
    program = cycle.start_program()
    refused = "[updater] The signature verification failed"
    check(wait_for(lambda: refused in cycle.stderr_lines(), START_UP + UPDATE),
          f"no refusal on standard error: {cycle.stderr_lines()}")
    check(cycle.asked(f"/Quorvan-{NEW}-setup.exe"), "the package was never downloaded")
    # 1.1.3 runs on: its window hands over to the web app, and closes normally.
    window = cycle.wait_for_window()
    if window:
        cycle.close(window, program)
    check(len(cycle.loads()) == 1, f"a program was started again: {cycle.loads()}")
    check(f"Quorvan {NEW}" not in cycle.setup_notes(), "the tampered installer ran")
    cycle.expect_installed(OLD)


def start_running_copy(cycle):
    """1.1.3 running, with no update service to ask."""
    program = cycle.start_program()
    window = cycle.wait_for_window()
    return program, window


def scenario_ended_midway(cycle):
    expect_first_install(cycle)
    program, window = start_running_copy(cycle)
    installer = subprocess.Popen(["bash", WINE_RUN, cycle.installer(NEW), "/P", "/UPDATE"],
                                 env=cycle.env, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
    cycle.running.append(installer)
    # The new files are written beside the old ones before the installer waits
    # for the running copy: end it there.
    written = wait_for(lambda: os.path.exists(os.path.join(cycle.install_dir, "quorvan.exe.new")),
                       START_UP, step=0.05)
    check(written, "the installer never wrote the new program beside the old one")
    time.sleep(1)
    check(installer.poll() is None, "the installer did not wait for the running copy")
    installer.kill()
    installer.wait()
    check(program.poll() is None, "the running copy was ended")
    if window:
        cycle.close(window, program)
    check(cycle.installed_version() == OLD + ".0",
          f"installed version {cycle.installed_version()} after the installer was ended")
    entry = cycle.registry(UNINSTALL_KEY) or {}
    check(entry.get("DisplayVersion") == OLD, f"Add/Remove says {entry.get('DisplayVersion')}")
    # And it still runs.
    again, window = start_running_copy(cycle)
    if window:
        cycle.close(window, again)
    check(len(cycle.loads()) == 2, f"starts seen: {len(cycle.loads())}")


def scenario_running_copy(cycle):
    expect_first_install(cycle)
    program, window = start_running_copy(cycle)
    started = time.monotonic()
    installer = subprocess.Popen(["bash", WINE_RUN, cycle.installer(NEW), "/P", "/UPDATE"],
                                 env=cycle.env, stdout=subprocess.DEVNULL,
                                 stderr=subprocess.DEVNULL)
    cycle.running.append(installer)
    # While it waits, the passive installer shows its progress and nothing to answer.
    progress = wait_for(lambda: find_window("^Installazione di Quorvan"), START_UP, step=0.25)
    check(progress, "no progress window while the installer waits")
    if progress:
        time.sleep(1)
        shot = os.path.join(cycle.work, "passive-installer.png")
        subprocess.run(["import", "-window", "root", shot], check=True)
        print(f"screenshot: {shot}", flush=True)
    try:
        status = installer.wait(timeout=UPDATE)
    except subprocess.TimeoutExpired:
        status = None
    took = time.monotonic() - started
    print(f"the passive update took {took:.1f} s, its wait for the running copy included",
          flush=True)
    check(status == 0, f"the installer ended with {status}")
    check(program.poll() is not None, "the running copy is still running")
    check(took >= 9, f"the installer ended the running copy after {took:.1f} s, before its wait")
    check(window is None or not window_exists(window), "the running copy's window stayed")
    notes = cycle.setup_notes()
    check("è ancora aperto: lo chiudo" in notes, f"setup notes: {notes!r}")
    cycle.expect_installed(NEW)


def scenario_cannot_replace(cycle):
    expect_first_install(cycle)
    before = cycle.tree_digest()
    # A file nothing can replace: rename and delete fail on it, as on a
    # file a process outside the image-path match holds.
    subprocess.run(["chattr", "+i", cycle.program], check=True)
    try:
        done = cycle.wine(cycle.installer(NEW), "/S", "/R", "/UPDATE", "/ARGS", "first arg",
                          "--second")
    finally:
        subprocess.run(["chattr", "-i", cycle.program], check=True)
    check(done.returncode != 0, "the installer reported success")
    check(cycle.tree_digest() == before,
          f"the installed files changed: {sorted(cycle.tree_digest())}, "
          f"{cycle.tree_digest() != before and 'contents differ'}")
    entry = cycle.registry(UNINSTALL_KEY) or {}
    check(entry.get("DisplayVersion") == OLD, f"Add/Remove says {entry.get('DisplayVersion')}")
    notes = cycle.setup_notes()
    check("Ho rimesso i file della versione di prima." in notes, f"setup notes: {notes!r}")
    # The previous version, started again with the arguments it was given.
    started = wait_for(lambda: cycle.loads(), START_UP, step=0.25)
    if check(started, f"1.1.3 was not started again; setup notes: {notes!r}"):
        line = started[0]["command_line"]
        check(line.endswith(' "first arg" --second'), f"1.1.3 started as {line!r}")
    window = cycle.wait_for_window()
    if window:
        cycle.close(window)
    check(cycle.installed_version() == OLD + ".0", f"installed {cycle.installed_version()}")


def scenario_uninstall_running(cycle):
    expect_first_install(cycle)
    program, window = start_running_copy(cycle)
    done = cycle.wine(os.path.join(cycle.install_dir, "uninstall.exe"), "/S")
    check(done.returncode == 0, f"the uninstaller ended with {done.returncode}: {done.stdout}")
    gone = wait_for(lambda: not os.path.exists(cycle.install_dir), 60, step=0.25)
    left = os.listdir(cycle.install_dir) if not gone else []
    check(gone, f"files left behind: {left}")
    check(cycle.registry(UNINSTALL_KEY) is None, "the Add/Remove entry is still there")
    check(wait_for(lambda: program.poll() is not None, 30), "the running copy was not ended")
    check(os.path.exists(cycle.data_file), "the silent uninstall removed the user data")


def scenario_swap_ended_at_each_step(cycle):
    stopping = os.path.join(cycle.args.installers, "swap-stops", f"Quorvan-{NEW}-setup.exe")
    stopped = os.path.join(cycle.home, "Temp", "quorvan-swap-stopped")
    # The two whole versions: 1.1.3's files, and those of this 1.2.0
    # installer run to its end.
    cycle.install(OLD, "/S")
    old = cycle.tree_digest()
    done = cycle.wine(stopping, "/S", "/UPDATE")
    check(done.returncode == 0, f"the 1.2.0 installer ended with {done.returncode}")
    new = cycle.tree_digest()
    check(new != old and sorted(new) == sorted(old), f"1.2.0 installed {sorted(new)}")
    for step in range(1, 7):
        cycle.install(OLD, "/S")
        if not check(cycle.tree_digest() == old, f"1.1.3 was not installed whole before {step}"):
            return
        if os.path.exists(stopped):
            os.remove(stopped)
        env = dict(cycle.env, QUORVAN_TEST_STOP_AT_SWAP_STEP=str(step))
        installer = subprocess.Popen(["bash", WINE_RUN, stopping, "/S", "/UPDATE"], env=env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        cycle.running.append(installer)
        reached = wait_for(lambda: os.path.exists(stopped), START_UP, step=0.1)
        installer.kill()
        installer.wait()
        subprocess.run(["pkill", "-9", "-f", "swap-stops"], stdout=subprocess.DEVNULL)
        wait_for(lambda: not running_matching("swap-stops"), 30)
        if not check(reached, f"the installer never reached step {step}"):
            return
        left = sorted(os.listdir(cycle.install_dir))
        program = cycle.start_program()
        window = cycle.wait_for_window()
        digest = cycle.tree_digest()
        whole = "1.1.3" if digest == old else "1.2.0" if digest == new else None
        print(f"ended after step {step} ({left}): the next start runs {whole}", flush=True)
        check(whole is not None, f"after step {step} the files are a mixture: {sorted(digest)}")
        if window:
            cycle.close(window, program)


def scenario_full_disk(cycle):
    expect_first_install(cycle)
    before = cycle.tree_digest()
    used = sum(os.path.getsize(os.path.join(cycle.install_dir, n)) for n in before)
    # A file system of its own for the install folder (a tmpfs with a size,
    # inside the scenario's private mount namespace): 1.1.3 fits, 1.2.0's new
    # files beside it do not.
    kept = os.path.join(cycle.work, "installed-files")
    shutil.copytree(cycle.install_dir, kept)
    subprocess.run(["mount", "-t", "tmpfs", "-o", f"size={used // 1024 + 4096}k", "tmpfs",
                    cycle.install_dir], check=True)
    try:
        for name in before:
            shutil.copy2(os.path.join(kept, name), os.path.join(cycle.install_dir, name))
        done = cycle.wine(cycle.installer(NEW), "/S", "/R", "/UPDATE", "/ARGS", "first arg",
                          "--second")
        check(done.returncode != 0, "the installer reported success")
        notes = cycle.setup_notes()
        check("Spazio insufficiente" in notes, f"setup notes: {notes!r}")
        check(cycle.tree_digest() == before, f"the installed files changed: "
                                             f"{sorted(cycle.tree_digest())}")
        entry = cycle.registry(UNINSTALL_KEY) or {}
        check(entry.get("DisplayVersion") == OLD, f"Add/Remove says {entry.get('DisplayVersion')}")
        started = wait_for(lambda: cycle.loads(), START_UP, step=0.25)
        if check(started, "1.1.3 was not started again"):
            line = started[0]["command_line"]
            check(line.endswith(' "first arg" --second'), f"1.1.3 started as {line!r}")
        window = cycle.wait_for_window()
        if window:
            cycle.close(window)
    finally:
        # The Wine session and its programs end first: a file open there
        # would hold the mount.
        subprocess.run(["bash", WINE_RUN, "--stop", cycle.work], env=cycle.env,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        wait_for(lambda: subprocess.run(["umount", cycle.install_dir]).returncode == 0, 30,
                 step=0.5)


def rollback_scenario(fault, hangs=False):
    """A 1.2.0 that fails on purpose, installed by the updater over 1.1.3:
    the watcher puts 1.1.3 back byte for byte and starts it with the same
    arguments; 1.1.3 does not take the same 1.2.0 again, and a healthy 1.2.1
    offered next installs and stays."""
    def scenario(cycle):
        expect_first_install(cycle)
        before = cycle.tree_digest()
        faulty = os.path.join(cycle.args.installers, f"fault-{fault}", f"Quorvan-{NEW}-setup.exe")
        if not cycle.publish(source=faulty):
            return
        started = time.monotonic()
        cycle.start_program(*ARGUMENTS)
        # 1.1.3 installs 1.2.0, which fails; the watcher puts 1.1.3 back and
        # starts it again.
        watched = wait_for(lambda: f"Avvio Quorvan {NEW} e guardo" in cycle.setup_notes(),
                           START_UP + UPDATE, step=0.1)
        failed_launch = time.time()
        noted = wait_for(lambda: "rimetto la versione 1.1.3" in cycle.setup_notes(),
                         START_UP + UPDATE + (150 if hangs else 0), step=0.5)
        notes = cycle.setup_notes()
        if not check(watched and noted, f"1.2.0 was not rolled back; setup notes: {notes!r}"):
            return
        loads_then = len(cycle.loads())
        restarted = wait_for(lambda: len(cycle.loads()) > loads_then, START_UP, step=0.25)
        if not check(restarted, f"1.1.3 was not started again; setup notes: {notes!r}"):
            return
        # The failed launch: 1.2.0 loading the runtime, on the stand-in's own
        # clock, where it got that far; else when the watcher said it starts.
        loads = cycle.loads()
        launched = loads[-2]["t"] / 1000 if len(loads) >= 3 else failed_launch
        print(f"measured: rollback {fault}: from the failed launch to 1.1.3 running again "
              f"{loads[-1]['t'] / 1000 - launched:.1f} s", flush=True)
        print(f"setup notes: {notes!r}", flush=True)
        check(f"Quorvan {NEW} installato." in notes, "1.2.0 was never installed")
        check(cycle.tree_digest() == before, f"the files differ from 1.1.3's: "
                                             f"{sorted(cycle.tree_digest())}")
        entry = cycle.registry(UNINSTALL_KEY) or {}
        check(entry.get("DisplayVersion") == OLD, f"Add/Remove says {entry.get('DisplayVersion')}")
        check(os.path.exists(cycle.data_file), "the user data file is gone")
        restart = cycle.loads()[-1]
        check(restart["command_line"].endswith(' "first arg" --second'),
              f"1.1.3 was started again as {restart['command_line']!r}")
        # The restored 1.1.3 reads the watcher's note, and does not take the
        # same 1.2.0 again.
        memory_file = os.path.join(cycle.local, "com.quorvan.app", "updater", "offers.json")
        held = wait_for(lambda: os.path.exists(memory_file) and
                        '"held_back"' in open(memory_file).read(), START_UP, step=0.5)
        check(held, "1.1.3 did not remember the rolled-back version")
        window = cycle.wait_for_window()
        if window:
            cycle.close(window)
        downloads = len(cycle.asked(f"/Quorvan-{NEW}-setup.exe"))
        check(downloads == 1, f"1.2.0 was downloaded {downloads} times")

        # A healthy 1.2.1 next: installed, proved healthy, the previous gone.
        if not cycle.publish(version="1.2.1"):
            return
        cycle.start_program(*ARGUMENTS)
        previous = os.path.join(cycle.install_dir, "previous")
        kept = wait_for(lambda: os.path.isdir(previous) and len(os.listdir(previous)) == 3 and
                        sum(os.path.getsize(os.path.join(previous, n))
                            for n in os.listdir(previous)), START_UP + UPDATE, step=0.25)
        if check(kept, "1.1.3 was not kept while 1.2.1 is on probation"):
            print(f"measured: extra disk while on probation {kept} bytes "
                  f"({kept / (1 << 20):.1f} MiB)", flush=True)
        proved = wait_for(lambda: "Quorvan 1.2.1 funziona" in cycle.setup_notes(),
                          START_UP + UPDATE, step=0.5)
        check(proved, f"1.2.1 never proved healthy; notes: {cycle.setup_notes()!r}")
        window = cycle.wait_for_window()
        if window:
            cycle.close(window)
        cycle.expect_installed("1.2.1")
    return scenario


SCENARIOS = {
    "swap_ended_at_each_step": scenario_swap_ended_at_each_step,
    "full_disk": scenario_full_disk,
    "rollback_crash_before_main": rollback_scenario("crash_before_main"),
    "rollback_exit_after_window": rollback_scenario("exit_after_window"),
    "rollback_crash_after_start_page": rollback_scenario("crash_after_start_page"),
    "rollback_hang": rollback_scenario("hang", hangs=True),
    "cannot_replace": scenario_cannot_replace,
    "uninstall_running": scenario_uninstall_running,
    "update": scenario_update,
    "tampered": scenario_tampered,
    "ended_midway": scenario_ended_midway,
    "running_copy": scenario_running_copy,
}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--scenario", required=True, choices=sorted(SCENARIOS))
    parser.add_argument("--installers", required=True)
    parser.add_argument("--release-tool", required=True)
    parser.add_argument("--keys", required=True)
    parser.add_argument("--prefix", required=True)
    parser.add_argument("--ca", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("--inner", action="store_true")
    args = parser.parse_args()
    if not args.inner:
        if not os.access(args.release_tool, os.X_OK):
            sys.exit(f"{args.release_tool} is missing: build the Linux test build first "
                     "(scripts/test.sh does)")
        return scenario_checks.run_isolated(__file__, sys.argv[1:], args.ca)
    return scenario_checks.run_scenario(SCENARIOS[args.scenario], Cycle(args, args.scenario))


if __name__ == "__main__":
    sys.exit(main())
