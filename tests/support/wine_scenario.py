"""What the scenario scripts that run Windows programs under Wine share: a
private copy of a Wine prefix, running Windows tools in it, the X window of a
program, and reading what an installer left (version records, package-kind
codes, registry keys). The checks and the isolation are scenario_checks'.
"""

import os
import re
import shutil
import subprocess
import sys
import time

import pefile  # Debian's python3-pefile

SUPPORT = os.path.dirname(os.path.abspath(__file__))
WINE_RUN = os.path.join(SUPPORT, "wine_run.sh")
CLOSE_WINDOW = os.path.join(SUPPORT, "close_window.py")
# Spelt in two pieces so that this file never matches a search for the marker.
MARKER_PREFIX = b"QUORVAN-PACKAGE-KIND-" + b"v1:"

# --- A Wine prefix of the run's own ---------------------------------------------

def copy_prefix(source, work):
    """A copy of the prefix in the run's folder, and the environment that runs
    programs in it: quick to make, and the run's registry changes and Wine
    session stay its own."""
    prefix = os.path.join(work, "wine-prefix")
    subprocess.run(["cp", "-a", source, prefix], check=True)
    env = dict(os.environ)
    env["QUORVAN_WINEPREFIX"] = prefix
    # A crash ends the program instead of waiting in Wine's debugger.
    env["WINEDLLOVERRIDES"] = "winedbg.exe=d"
    return prefix, env


def wine(env, work, *command, timeout=None):
    """Runs a Windows program to its end; returns its status and output. The
    output goes through a file: a program an installer starts inherits the
    installer's handles, and a pipe would stay open, and the wait go on, for
    as long as that program runs. The first program of a new Wine session has
    been seen, on a loaded machine, to fail to start at all ("could not be
    started"): that is tried again."""
    output = os.path.join(work, "wine-output.txt")
    for _ in range(3):
        with open(output, "wb") as out:
            status = subprocess.run(["bash", WINE_RUN] + list(command), env=env, stdout=out,
                                    stderr=subprocess.STDOUT, timeout=timeout).returncode
        # Wine's tools write in the console's code page, not UTF-8.
        with open(output, encoding="utf-8", errors="replace") as f:
            done = subprocess.CompletedProcess(command, status, f.read())
        if status == 0 or "could not be started" not in done.stdout:
            return done
        time.sleep(1)
    return done


def stop_wine(env, work):
    """Ends the prefix's Wine session and every program still in it, then
    removes the run's copy of the prefix: each copy is several hundred
    megabytes, and a whole test run keeping one per scenario has filled a CI
    machine's disk. QUORVAN_KEEP_WINE_PREFIX=1 keeps it for a person to look
    into; what a scenario checks is read before this runs."""
    subprocess.run(["bash", WINE_RUN, "--stop", work], env=env, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)
    prefix = env.get("QUORVAN_WINEPREFIX")
    if prefix and os.environ.get("QUORVAN_KEEP_WINE_PREFIX") != "1":
        shutil.rmtree(prefix, ignore_errors=True)


def registry_keys(env, work, key):
    """The values of a key and of the keys below it, as {key: {name: text}};
    None when the key is missing."""
    done = wine(env, work, "reg.exe", "query", key, "/s")
    if done.returncode != 0:
        return None
    keys, current = {}, None
    for line in done.stdout.splitlines():
        if line.startswith("HKEY_"):
            current = keys.setdefault(line.strip(), {})
        elif current is not None and line.startswith("    "):
            parts = line.strip().split(None, 2)
            current[parts[0]] = parts[2] if len(parts) == 3 else ""
    return keys


# --- The window ---------------------------------------------------------------

def find_window(name="^Quorvan$"):
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", name],
                           stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    ids = found.stdout.split()
    return ids[0] if ids else None


def window_exists(window):
    return subprocess.run(["xdotool", "getwindowname", window], stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL).returncode == 0


def close_window(window):
    """Closes it as a window manager's close button does."""
    subprocess.run([sys.executable, CLOSE_WINDOW, window], check=True)


# --- What an installer left ---------------------------------------------------

def file_version(path):
    """The executable's version record as a.b.c.d, or None without one."""
    pe = pefile.PE(path, fast_load=True)
    pe.parse_data_directories(
        directories=[pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]])
    version = None
    if hasattr(pe, "VS_FIXEDFILEINFO"):
        info = pe.VS_FIXEDFILEINFO[0]
        version = (f"{info.FileVersionMS >> 16}.{info.FileVersionMS & 0xFFFF}."
                   f"{info.FileVersionLS >> 16}.{info.FileVersionLS & 0xFFFF}")
    pe.close()
    return version


def package_kind_codes(path):
    """The three letters after each package-kind marker in the executable
    (packaging leaves exactly one)."""
    with open(path, "rb") as f:
        image = f.read()
    at = len(MARKER_PREFIX)
    return [image[m.start() + at:m.start() + at + 3].decode("ascii", "replace")
            for m in re.finditer(re.escape(MARKER_PREFIX), image)]
