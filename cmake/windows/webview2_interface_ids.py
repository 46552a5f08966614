#!/usr/bin/env python3
"""Writes the interface ids of the WebView2 SDK header as definitions.

MinGW's MIDL_INTERFACE carries no uuid, so an id the header does not define
itself (newer SDK headers define each one, selectany) comes from the header's
own MIDL_INTERFACE value:
    webview2_interface_ids.py WebView2.h OUTPUT.cpp
"""
import re
import sys

header, output = sys.argv[1], sys.argv[2]
text = open(header, encoding="utf-8").read()
pattern = re.compile(r'MIDL_INTERFACE\("([0-9A-Fa-f-]{36})"\)\s*\n\s*(\w+)\s*:')
lines = [
    "// Generated from the WebView2 SDK header; not edited by hand.",
    "#include <WebView2.h>",
    "",
]
defined = set(re.findall(r'const IID IID_(\w+)\s*=', text))
seen = set()
for guid, name in pattern.findall(text):
    if name in seen:
        continue
    seen.add(name)
    if name in defined:
        continue
    parts = guid.split("-")
    tail = parts[3] + parts[4]
    tail_bytes = ", ".join("0x" + tail[i:i + 2] for i in range(0, 16, 2))
    lines.append(
        f'extern "C" const IID IID_{name} = {{0x{parts[0]}, 0x{parts[1]}, 0x{parts[2]}, {{{tail_bytes}}}}};'
    )
if not seen:
    sys.exit(f"{header}: no MIDL_INTERFACE found")
with open(output + ".tmp", "w", encoding="utf-8") as out:
    out.write("\n".join(lines) + "\n")
import os
os.replace(output + ".tmp", output)
