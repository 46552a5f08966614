"""Writes a ZIP archive with entries given on the command line, including
entries that the zip tool refuses to make (absolute names, "..", links
pointing anywhere).

usage: make_zip.py OUT file:NAME:CONTENT | link:NAME:TARGET ...
"""
import sys
import zipfile

with zipfile.ZipFile(sys.argv[1], "w") as archive:
    for description in sys.argv[2:]:
        kind, name, value = description.split(":", 2)
        info = zipfile.ZipInfo(name)
        info.create_system = 3  # Unix, so the mode bits below are read
        if kind == "link":
            info.external_attr = (0o120777 << 16)
        else:
            info.external_attr = (0o100644 << 16)
        archive.writestr(info, value)
