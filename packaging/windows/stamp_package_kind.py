#!/usr/bin/python3
"""Writes a copy of a built executable whose package-kind marker carries the
given three-letter code, so the packaged program knows how it was shipped.

    stamp_package_kind.py IN OUT CODE

The marker is found by its 24-character prefix, which the program spells out
nowhere else; a prefix found other than exactly once fails the build rather
than stamp the wrong bytes or ship an unstamped copy. The copy is written
beside OUT and renamed into place, so an interrupted build leaves no
half-written executable behind.
"""

import os
import re
import sys

# Built from two pieces so that this script's own text never matches itself
# when someone searches a tree for the prefix.
PREFIX = b"QUORVAN-PACKAGE-KIND-" + b"v1:"
CODES = {"NSS", "MSI", "DEB", "RPM", "APP"}


def stamp(image, code):
    found = [m.start() for m in re.finditer(re.escape(PREFIX), image)]
    if len(found) != 1:
        raise ValueError(f"the package-kind marker's prefix was found {len(found)} times, "
                         "not exactly once")
    at = found[0] + len(PREFIX)
    current = image[at:at + 3]
    if not re.fullmatch(rb"[A-Z]{3}", current):
        raise ValueError(f"the package-kind marker is followed by {current!r}, not a code")
    return image[:at] + code.encode("ascii") + image[at + 3:]


def main(argv):
    if len(argv) != 4 or argv[3] not in CODES:
        sys.stderr.write(f"usage: {argv[0]} IN OUT CODE  (CODE one of {sorted(CODES)})\n")
        return 2
    source, target, code = argv[1:]
    with open(source, "rb") as f:
        image = f.read()
    try:
        stamped = stamp(image, code)
    except ValueError as e:
        sys.stderr.write(f"{source}: {e}\n")
        return 1
    partial = target + ".partial"
    with open(partial, "wb") as f:
        f.write(stamped)
    os.chmod(partial, os.stat(source).st_mode & 0o777)
    os.replace(partial, target)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
