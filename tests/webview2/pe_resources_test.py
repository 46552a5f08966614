#!/usr/bin/env python3
"""Reads the built Windows executable's PE headers and resources.

    pe_resources_test.py QUORVAN_EXE SOURCE_DIR

Checks the GUI subsystem, the icon group 32512 (our PNGs, in the order the
system should meet them), every field of the version record, the manifest's
one dependency, the packaging marker, and that the program imports no MinGW
runtime DLL and loads WebView2Loader.dll itself.
"""
import struct
import sys
import unittest
import xml.etree.ElementTree as ET
from pathlib import Path

import pefile

EXE = Path(sys.argv[1])
SOURCE = Path(sys.argv[2])
RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24


def resource(pe, type_id, name_id):
    """The bytes of the one resource of this type and id (any language)."""
    for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if kind.id != type_id:
            continue
        for entry in kind.directory.entries:
            if entry.id == name_id:
                (language,) = entry.directory.entries
                data = language.data.struct
                return pe.get_data(data.OffsetToData, data.Size)
    return None


def ids_of(pe, type_id):
    for kind in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        if kind.id == type_id:
            return [entry.id for entry in kind.directory.entries]
    return []


class Executable(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.pe = pefile.PE(str(EXE))
        cls.image = EXE.read_bytes()

    def test_is_a_64_bit_gui_program(self):
        self.assertEqual(self.pe.FILE_HEADER.Machine, 0x8664)
        self.assertEqual(self.pe.OPTIONAL_HEADER.Subsystem, 2, "GUI subsystem, no console")

    def test_icon_group_holds_our_pngs_in_order(self):
        group = resource(self.pe, RT_GROUP_ICON, 32512)
        self.assertIsNotNone(group, "icon group 32512")
        reserved, kind, count = struct.unpack_from("<HHH", group)
        self.assertEqual((reserved, kind, count), (0, 1, 6))
        sizes = [32, 16, 24, 48, 64, 256]
        for index, size in enumerate(sizes):
            width, height, colours, _, planes, bits, length, icon_id = struct.unpack_from(
                "<BBBBHHIH", group, 6 + 14 * index)
            with self.subTest(size=size):
                # 256 is written as 0 in the one-byte fields.
                self.assertEqual((width or 256, height or 256), (size, size))
                self.assertEqual((colours, bits), (0, 32))
                image = resource(self.pe, RT_ICON, icon_id)
                self.assertEqual(len(image), length)
                self.assertEqual(image, (SOURCE / "icons" / f"{size}x{size}.png").read_bytes(),
                                 "stored as our PNG, byte for byte")
        self.assertEqual(resource(self.pe, RT_ICON, struct.unpack_from("<H", group, 6 + 14 * 5 + 12)[0]),
                         (SOURCE / "frontend-shell" / "logo.png").read_bytes(),
                         "the 256 px image is the splash page's logo")
        self.assertEqual(ids_of(self.pe, RT_GROUP_ICON), [32512], "no other icon group")

    def test_version_record(self):
        self.assertEqual(ids_of(self.pe, RT_VERSION), [1])
        (fixed,) = self.pe.VS_FIXEDFILEINFO
        self.assertEqual((fixed.FileVersionMS, fixed.FileVersionLS), (0x00010001, 0x00030000))
        self.assertEqual((fixed.ProductVersionMS, fixed.ProductVersionLS), (0x00010001, 0x00030000))
        self.assertEqual(fixed.FileFlags, 0)
        self.assertEqual(fixed.FileOS, 0x40004)
        self.assertEqual(fixed.FileType, 1)
        tables = [table for info in self.pe.FileInfo[0] if info.Key == b"StringFileInfo"
                  for table in info.StringTable]
        self.assertEqual([table.LangID for table in tables], [b"000004b0"])
        self.assertEqual(tables[0].entries, {
            b"CompanyName": b"quorvan",
            b"FileDescription": b"Quorvan",
            b"FileVersion": b"1.1.3",
            b"ProductName": b"Quorvan",
            b"ProductVersion": b"1.1.3",
        })
        translations = [var.entry for info in self.pe.FileInfo[0] if info.Key == b"VarFileInfo"
                        for var in info.Var]
        self.assertEqual(translations, [{b"Translation": b"0x0000 0x04b0"}])

    def test_manifest_asks_for_common_controls_6_only(self):
        self.assertEqual(ids_of(self.pe, RT_MANIFEST), [1], "one manifest, id 1")
        root = ET.fromstring(resource(self.pe, RT_MANIFEST, 1))
        ns = "{urn:schemas-microsoft-com:asm.v1}"
        children = [child.tag for child in root]
        self.assertEqual(children, [ns + "dependency"], "no trustInfo, no DPI settings")
        identities = root.findall(f"{ns}dependency/{ns}dependentAssembly/{ns}assemblyIdentity")
        self.assertEqual(len(identities), 1)
        self.assertEqual(identities[0].attrib, {
            "type": "win32",
            "name": "Microsoft.Windows.Common-Controls",
            "version": "6.0.0.0",
            "processorArchitecture": "*",
            "publicKeyToken": "6595b64144ccf1df",
            "language": "*",
        })
        text = resource(self.pe, RT_MANIFEST, 1).decode()
        for absent in ("requestedExecutionLevel", "dpiAware", "dpiAwareness"):
            self.assertNotIn(absent, text)

    def test_packaging_marker_is_patchable(self):
        prefix = b"QUORVAN-PACKAGE-KIND-" + b"v1:"
        at = self.image.find(prefix)
        self.assertNotEqual(at, -1)
        self.assertEqual(self.image.find(prefix, at + 1), -1, "the prefix must be unique")
        self.assertEqual(self.image[at + 24:at + 27], b"NSS")

    def test_imports_no_mingw_runtime_and_not_the_loader(self):
        imported = {entry.dll.decode().lower() for entry in self.pe.DIRECTORY_ENTRY_IMPORT}
        for dll in ("libstdc++-6.dll", "libgcc_s_seh-1.dll", "libwinpthread-1.dll",
                    "webview2loader.dll"):
            self.assertNotIn(dll, imported)
        self.assertTrue((EXE.parent / "WebView2Loader.dll").is_file(),
                        "the loader ships beside the executable")


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
