#!/usr/bin/env python3
"""Checks that every include of ours in src/ points down the layers.

The layers, lowest first, and which of the others each may include (README,
Layout). A file may always include files of its own layer. Prints each include
that runs back up, or a file outside the layers, and exits 1 if there is any.

    python3 scripts/check-include-order.py [--src DIR]
"""

import argparse
import pathlib
import re
import sys

LAYERS = ["text", "url", "platform", "config", "content", "net", "updater", "shell", "app"]

MAY_INCLUDE = {
    "text": set(),
    "url": {"text"},
    "platform": {"text"},
    "config": {"text", "url"},
    "content": {"text", "url", "config"},
    "net": {"text", "url", "platform"},
    "updater": {"text", "url", "platform", "config", "content", "net"},
    "shell": {"text", "url", "platform", "config", "content", "net", "updater"},
    "app": set(LAYERS),
}

# The updater is handed the application as the shell's interface; of the
# shell it sees that header and nothing else.
EXCEPTIONS = {("updater", "shell/app_handle.hpp")}

ENTRY = "main.cpp"
ENTRY_MAY_INCLUDE = {"app", "platform"}
ROOT_FILES = {ENTRY, "CMakeLists.txt"}

INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]+"([^"]+)"', re.MULTILINE)


def problems_in(src: pathlib.Path):
    for path in sorted(p for p in src.rglob("*") if p.is_file()):
        relative = path.relative_to(src)
        if len(relative.parts) == 1:
            if relative.name not in ROOT_FILES:
                yield f"src/{relative}: src/ holds only {' and '.join(sorted(ROOT_FILES))}"
            if relative.name != ENTRY:
                continue
            layer, allowed = None, ENTRY_MAY_INCLUDE
        else:
            layer = relative.parts[0]
            if layer not in MAY_INCLUDE:
                yield f"src/{relative}: {layer}/ is not one of the layers ({', '.join(LAYERS)})"
                continue
            allowed = MAY_INCLUDE[layer] | {layer}
        if path.suffix not in {".cpp", ".hpp", ".h", ".in"}:
            continue
        text = path.read_text(encoding="utf-8", errors="replace")
        for match in INCLUDE.finditer(text):
            target = match.group(1)
            line = text.count("\n", 0, match.start()) + 1
            parts = pathlib.PurePosixPath(target).parts
            if len(parts) < 2:
                if not (path.parent / target).exists():
                    yield f"src/{relative}:{line}: \"{target}\" names no layer"
                continue
            if parts[0] in allowed or (layer, target) in EXCEPTIONS:
                continue
            if parts[0] not in MAY_INCLUDE:
                yield f"src/{relative}:{line}: \"{target}\" names no layer"
            else:
                who = f"{layer}/" if layer else "the entry"
                yield f"src/{relative}:{line}: {who} may not include \"{target}\""


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--src", type=pathlib.Path,
                        default=pathlib.Path(__file__).resolve().parent.parent / "src")
    args = parser.parse_args()
    found = list(problems_in(args.src))
    for problem in found:
        print(problem)
    if found:
        print(f"include order: {len(found)} problem(s); the layers, lowest first: "
              f"{' < '.join(LAYERS)}", file=sys.stderr)
        return 1
    print("include order: every include points down")
    return 0


if __name__ == "__main__":
    sys.exit(main())
