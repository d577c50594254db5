#!/usr/bin/env python3
"""Checks the shipped Tabrix.exe: a PE32 GUI program for 32-bit Windows
carrying the dialog, string, icon and version resources the program
loads, and needing no MinGW runtime DLL beside it.

    python3 tests/dialog/check_resources.py build-win32/app/Tabrix.exe [build-win32/tabrix.exe]

Both programs must carry the application manifest: the active code page
UTF-8 (so the 8-bit calls take any file name), long-path awareness,
Common Controls 6 and per-monitor DPI awareness. The optional second path,
the command-line program, is checked for that manifest, its machine and
subsystem, and for needing no runtime DLL.

The version it expects comes from the build's generated tabrix_version.h
(BUILD/generated/ beside BUILD/app/), so it is stated once, in CMakeLists.txt.

Prints one line per check and "resources: N passed, M failed"; exits
non-zero on any failure.
"""

import os
import re
import struct
import sys
import xml.etree.ElementTree as ElementTree

try:
    import pefile
except ImportError:  # an interpreter of its own may not see Debian's python3-pefile
    sys.path.append("/usr/lib/python3/dist-packages")
    import pefile

RT_ICON, RT_DIALOG, RT_STRING, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 5, 6, 14, 16, 24
CREATEPROCESS_MANIFEST_RESOURCE_ID = 1
ASM_V1 = "{urn:schemas-microsoft-com:asm.v1}"
# (element's namespace and name, wanted text, what it gives)
MANIFEST_SETTINGS = [
    ("{http://schemas.microsoft.com/SMI/2019/WindowsSettings}activeCodePage", "UTF-8", "active code page UTF-8"),
    ("{http://schemas.microsoft.com/SMI/2016/WindowsSettings}longPathAware", "true", "long-path aware"),
    ("{http://schemas.microsoft.com/SMI/2016/WindowsSettings}dpiAwareness", "PerMonitorV2, PerMonitor",
     "per-monitor DPI aware (Windows 10 on)"),
    ("{http://schemas.microsoft.com/SMI/2005/WindowsSettings}dpiAware", "true/pm",
     "per-monitor DPI aware (Windows 8.1)"),
]

WS_POPUP, WS_VISIBLE, WS_CAPTION, WS_SYSMENU = 0x80000000, 0x10000000, 0x00C00000, 0x00080000
WS_MINIMIZEBOX, WS_MAXIMIZEBOX, WS_GROUP, WS_TABSTOP, WS_BORDER = 0x20000, 0x10000, 0x20000, 0x10000, 0x800000
DS_SETFONT, DS_MODALFRAME, DS_FIXEDSYS = 0x40, 0x80, 0x8
WS_EX_DLGMODALFRAME, WS_EX_CLIENTEDGE, WS_EX_STATICEDGE, WS_EX_APPWINDOW = 0x1, 0x200, 0x20000, 0x40000
BS_DEFPUSHBUTTON, BS_AUTOCHECKBOX, BS_GROUPBOX, BS_TYPEMASK = 0x1, 0x3, 0x7, 0xF
ES_AUTOHSCROLL, ES_READONLY = 0x80, 0x800
SS_ICON, SS_NOPREFIX, SS_TYPEMASK = 0x3, 0x80, 0x1F

BUTTON, EDIT, STATIC = 0x80, 0x81, 0x82
# A template may name a system class instead of giving its ordinal; both mean the same.
CLASS_ORDINALS = {"button": BUTTON, "edit": EDIT, "static": STATIC}
PUSH, CHECK, GROUP_BOX = ("push", BS_TYPEMASK, 0), ("check", BS_TYPEMASK, BS_AUTOCHECKBOX), \
    ("group", BS_TYPEMASK, BS_GROUPBOX)
LEFT_TEXT, ICON = ("left", SS_TYPEMASK, 0), ("icon", SS_TYPEMASK, SS_ICON)
FIELD_EX = WS_EX_DLGMODALFRAME | WS_EX_CLIENTEDGE | WS_EX_STATICEDGE

# (class, id, text, (x, y, cx, cy), kind, style bits set, extended bits set); None text: any.
MAIN_CONTROLS = [
    (STATIC, -1, "File Path:", (29, 38, 31, 8), LEFT_TEXT, WS_GROUP, 0),
    (EDIT, 1000, "", (61, 36, 215, 16), None, ES_READONLY | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, FIELD_EX),
    (BUTTON, 1001, "Browse", (285, 34, 39, 18), PUSH, WS_TABSTOP, 0),
    (BUTTON, 1002, "Start", (128, 184, 81, 17), PUSH, WS_TABSTOP, 0),
    (STATIC, -1, "Out Put:", (29, 57, 28, 8), LEFT_TEXT, WS_GROUP, 0),
    (EDIT, 1003, "", (61, 54, 215, 16), None, ES_READONLY | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, FIELD_EX),
    (BUTTON, 1004, "Browse", (285, 54, 39, 18), PUSH, WS_TABSTOP, 0),
    (BUTTON, -1, "File Information", (7, 22, 329, 58), GROUP_BOX, 0, 0),
    (BUTTON, 1005, "File information", (15, 91, 75, 10), CHECK, WS_TABSTOP, 0),
    (BUTTON, 1006, "Image Dos Header", (15, 106, 75, 10), CHECK, WS_TABSTOP, 0),
    (BUTTON, 1007, "Image File Header", (15, 121, 75, 10), CHECK, WS_TABSTOP, 0),
    (BUTTON, 1008, "Image Optional Header", (15, 136, 95, 10), CHECK, WS_TABSTOP, 0),
    (BUTTON, 1009, "Image Section Header", (15, 151, 75, 10), CHECK, WS_TABSTOP, 0),
    (BUTTON, 1010, "Import Table", (15, 166, 75, 10), CHECK, WS_TABSTOP, 0),
    (BUTTON, -1, "Image Information", (7, 81, 109, 110), GROUP_BOX, 0, 0),
    (BUTTON, 1011, "Export Table", (15, 179, 75, 10), CHECK, WS_TABSTOP, 0),
]
ABOUT_CONTROLS = [
    (STATIC, -1, 128, (11, 17, 21, 20), ICON, 0, 0),
    (STATIC, -1, "Tabrix Version 1.0", (40, 10, 119, 8), LEFT_TEXT, SS_NOPREFIX | WS_GROUP, 0),
    (STATIC, -1, None, (40, 25, 119, 8), LEFT_TEXT, WS_GROUP, 0),
    (BUTTON, 1, "OK", (178, 7, 50, 16), ("default push", BS_TYPEMASK, BS_DEFPUSHBUTTON), WS_GROUP | WS_TABSTOP, 0),
]
DIALOGS = {
    102: dict(caption="Tabrix", size=(343, 230), controls=MAIN_CONTROLS,
              style=WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_FIXEDSYS,
              ex_style=WS_EX_APPWINDOW),
    100: dict(caption="About Tabrix", size=(235, 55), controls=ABOUT_CONTROLS,
              style=WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT | DS_FIXEDSYS,
              ex_style=0),
}
VERSION_STRINGS = {
    "FileDescription": "To read various information inside and exe/dll.",
    "ProductName": "Tabrix",
}
MAKER_AND_FILE_ENTRIES = ("CompanyName", "InternalName", "LegalCopyright", "OriginalFilename")
RUNTIME_DLLS = ("libstdc++", "libgcc", "libwinpthread")


class Checks:
    def __init__(self):
        self.passed = self.failed = 0

    def expect(self, name, ok, detail=""):
        if ok:
            self.passed += 1
            print("PASS: " + name)
        else:
            self.failed += 1
            print("FAIL: " + name + (" (" + detail + ")" if detail else ""))


class Reader:
    """Reads a resource's little-endian fields in order."""

    def __init__(self, data):
        self.data, self.at = data, 0

    def take(self, fmt):
        values = struct.unpack_from("<" + fmt, self.data, self.at)
        self.at += struct.calcsize("<" + fmt)
        return values if len(values) > 1 else values[0]

    def text(self):
        end = self.at
        while self.data[end:end + 2] != b"\0\0":
            end += 2
        value = self.data[self.at:end].decode("utf-16-le")
        self.at = end + 2
        return value

    def name_or_ordinal(self):
        if self.data[self.at:self.at + 2] == b"\xff\xff":
            self.at += 2
            return self.take("H")
        return self.text()

    def align(self, size):
        self.at += -self.at % size


def parse_dialog_ex(data):
    r = Reader(data)
    version, signature = r.take("HH")
    if (version, signature) != (1, 0xFFFF):
        raise ValueError("not an extended dialog template")
    _help, ex_style, style, count, x, y, cx, cy = r.take("IIIHhhhh")
    dialog = dict(ex_style=ex_style, style=style, size=(cx, cy), menu=r.name_or_ordinal(),
                  window_class=r.name_or_ordinal(), caption=r.text(), controls=[])
    if style & DS_SETFONT:
        dialog["point_size"], _weight, _italic, _charset = r.take("HHBB")
        dialog["font"] = r.text()
    for _ in range(count):
        r.align(4)
        _help, c_ex_style, c_style, x, y, cx, cy, c_id = r.take("IIIhhhhi")
        c_class, c_text = r.name_or_ordinal(), r.name_or_ordinal()
        if isinstance(c_class, str):
            c_class = CLASS_ORDINALS.get(c_class.lower(), c_class)
        creation_data_size = r.take("H")
        r.at += creation_data_size
        dialog["controls"].append(dict(cls=c_class, id=c_id, text=c_text, rect=(x, y, cx, cy),
                                       style=c_style, ex_style=c_ex_style))
    return dialog


def resources(pe):
    """{(type, id): data} for every resource, first language of each."""
    found = {}
    if not hasattr(pe, "DIRECTORY_ENTRY_RESOURCE"):
        return found
    for type_entry in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        for id_entry in type_entry.directory.entries:
            lang = id_entry.directory.entries[0]
            found[(type_entry.id, id_entry.id)] = pe.get_data(lang.data.struct.OffsetToData, lang.data.struct.Size)
    return found


def check_dialog(checks, res, dialog_id, want):
    data = res.get((RT_DIALOG, dialog_id))
    checks.expect("dialog %d present" % dialog_id, data is not None)
    if data is None:
        return
    got = parse_dialog_ex(data)
    checks.expect("dialog %d caption \"%s\"" % (dialog_id, want["caption"]), got["caption"] == want["caption"],
                  got["caption"])
    checks.expect("dialog %d size %s" % (dialog_id, want["size"]), got["size"] == want["size"], str(got["size"]))
    checks.expect("dialog %d style %#x" % (dialog_id, want["style"]), got["style"] == want["style"],
                  "%#x" % got["style"])
    checks.expect("dialog %d has no minimise or maximise box" % dialog_id,
                  got["style"] & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX) == 0)
    checks.expect("dialog %d extended style %#x" % (dialog_id, want["ex_style"]), got["ex_style"] == want["ex_style"],
                  "%#x" % got["ex_style"])
    checks.expect("dialog %d font MS Shell Dlg 8" % dialog_id,
                  (got.get("font"), got.get("point_size")) == ("MS Shell Dlg", 8))
    checks.expect("dialog %d has %d controls" % (dialog_id, len(want["controls"])),
                  len(got["controls"]) == len(want["controls"]), str(len(got["controls"])))
    for index, (cls, cid, text, rect, kind, style, ex_style) in enumerate(want["controls"]):
        if index >= len(got["controls"]):
            break
        control = got["controls"][index]
        label = "dialog %d control %d (%s)" % (dialog_id, index + 1, text if text is not None else cid)
        problems = []
        if control["cls"] != cls:
            problems.append("class %r" % (control["cls"],))
        if control["id"] != cid and not (cid == -1 and control["id"] in (-1, 0xFFFF, 0xFFFFFFFF)):
            problems.append("id %d" % control["id"])
        if text is not None and control["text"] != text:
            problems.append("text %r" % (control["text"],))
        if control["rect"] != rect:
            problems.append("rectangle %s" % (control["rect"],))
        if kind is not None and control["style"] & kind[1] != kind[2]:
            problems.append("not a %s control" % kind[0])
        if control["style"] & style != style:
            problems.append("style %#x lacks %#x" % (control["style"], style))
        if control["ex_style"] & ex_style != ex_style:
            problems.append("extended style %#x lacks %#x" % (control["ex_style"], ex_style))
        if cls == BUTTON and kind is PUSH and control["style"] & BS_TYPEMASK == BS_DEFPUSHBUTTON:
            problems.append("a default push button")
        checks.expect(label, not problems, ", ".join(problems))


def string_resource(res, string_id):
    data = res.get((RT_STRING, string_id // 16 + 1))
    if data is None:
        return None
    r = Reader(data)
    for index in range(16):
        length = r.take("H")
        value = data[r.at:r.at + 2 * length].decode("utf-16-le")
        r.at += 2 * length
        if index == string_id % 16:
            return value
    return None


def check_icon(checks, res):
    group = res.get((RT_GROUP_ICON, 128))
    checks.expect("icon group 128 present", group is not None)
    if group is None:
        return
    r = Reader(group)
    _reserved, kind, count = r.take("HHH")
    images = []
    for _ in range(count):
        width, height, _colours, _res, _planes, _bits, _size, icon_id = r.take("BBBBHHIH")
        image = res.get((RT_ICON, icon_id))
        if image is None:
            images.append(("missing", icon_id))
            continue
        # The image's own header says what it holds: width, doubled height, depth.
        _hsize, bmp_width, bmp_height, _planes, bmp_bits = struct.unpack_from("<IiiHH", image)
        images.append((bmp_width, bmp_bits) if (bmp_width, bmp_height) == (width or 256, 2 * (height or 256))
                      else ("mismatch", icon_id))
    wanted = sorted((size, bits) for size in (48, 32, 16) for bits in (4, 8, 24))
    checks.expect("icon group 128 holds nine images, 48/32/16 px at 4, 8 and 24 bit",
                  kind == 1 and sorted(images, key=str) == sorted(wanted, key=str), str(images))


def build_version(exe_path):
    """The version text the build generated, e.g. "1.0.0.1"."""
    header = os.path.join(os.path.dirname(os.path.abspath(exe_path)), "..", "generated", "tabrix_version.h")
    with open(header, encoding="utf-8") as f:
        return re.search(r'#define TABRIX_VERSION_TEXT "([0-9.]+)"', f.read()).group(1)


def check_version(checks, pe, version):
    fixed = getattr(pe, "VS_FIXEDFILEINFO", None)
    checks.expect("version block present", bool(fixed))
    if not fixed:
        return
    info = fixed[0]
    numbers = (info.FileVersionMS, info.FileVersionLS, info.ProductVersionMS, info.ProductVersionLS)
    parts = [int(part) for part in version.split(".")]
    wanted = ((parts[0] << 16) | parts[1], (parts[2] << 16) | parts[3]) * 2
    checks.expect("file and product version %s" % version, numbers == wanted,
                  " ".join("%#x" % n for n in numbers))
    checks.expect("file type application, for 32-bit Windows", (info.FileType, info.FileOS) == (1, 4),
                  "type %d os %#x" % (info.FileType, info.FileOS))
    tables = {}
    for file_info in getattr(pe, "FileInfo", []):
        for entry in file_info:
            for table in getattr(entry, "StringTable", []):
                tables[table.LangID.decode().lower()] = {k.decode(): v.decode() for k, v in table.entries.items()}
    strings = tables.get("040904e4")
    checks.expect("one string table for U.S. English, code page 1252", list(tables) == ["040904e4"], str(list(tables)))
    strings = strings or {}
    for key, value in dict(VERSION_STRINGS, FileVersion=version, ProductVersion=version).items():
        checks.expect("version %s \"%s\"" % (key, value), strings.get(key) == value, repr(strings.get(key)))
    for key in MAKER_AND_FILE_ENTRIES:
        checks.expect("version %s given" % key, bool(strings.get(key, "").strip()), repr(strings.get(key)))
    checks.expect("version OriginalFilename names Tabrix.exe", strings.get("OriginalFilename") == "Tabrix.exe")


def check_manifest(checks, res, program):
    data = res.get((RT_MANIFEST, CREATEPROCESS_MANIFEST_RESOURCE_ID))
    checks.expect("%s: application manifest present (id 1)" % program, data is not None)
    if data is None:
        return
    try:
        root = ElementTree.fromstring(data)
    except ElementTree.ParseError as error:
        checks.expect("%s: manifest is well-formed XML" % program, False, str(error))
        return
    for tag, wanted, meaning in MANIFEST_SETTINGS:
        found = [element.text.strip() if element.text else "" for element in root.iter(tag)]
        checks.expect("%s: manifest says %s" % (program, meaning), found == [wanted], repr(found))
    controls = [element.attrib for element in root.iter(ASM_V1 + "assemblyIdentity")
                if element.attrib.get("name") == "Microsoft.Windows.Common-Controls"]
    checks.expect("%s: manifest asks for Common Controls 6" % program,
                  len(controls) == 1 and controls[0].get("version") == "6.0.0.0"
                  and controls[0].get("publicKeyToken") == "6595b64144ccf1df", repr(controls))


def check_no_runtime_dll(checks, pe, program):
    imported = [entry.dll.decode().lower() for entry in getattr(pe, "DIRECTORY_ENTRY_IMPORT", [])]
    runtime = [dll for dll in imported if dll.startswith(RUNTIME_DLLS)]
    checks.expect("%s: no MinGW runtime DLL imported" % program, not runtime, ", ".join(runtime))


def check_program(checks, pe, program, subsystem):
    checks.expect("%s: Intel 386 machine (0x14c)" % program, pe.FILE_HEADER.Machine == 0x14C,
                  "%#x" % pe.FILE_HEADER.Machine)
    checks.expect("%s: PE32 optional header (0x10b)" % program, pe.OPTIONAL_HEADER.Magic == 0x10B,
                  "%#x" % pe.OPTIONAL_HEADER.Magic)
    checks.expect("%s: subsystem %d" % (program, subsystem), pe.OPTIONAL_HEADER.Subsystem == subsystem,
                  str(pe.OPTIONAL_HEADER.Subsystem))
    check_manifest(checks, resources(pe), program)
    check_no_runtime_dll(checks, pe, program)


def main(argv):
    if len(argv) not in (2, 3):
        print("usage: check_resources.py PATH/TO/Tabrix.exe [PATH/TO/tabrix.exe]", file=sys.stderr)
        return 2
    checks = Checks()
    pe = pefile.PE(argv[1])
    check_program(checks, pe, "Tabrix.exe", 2)  # the GUI subsystem

    res = resources(pe)
    for dialog_id, want in DIALOGS.items():
        check_dialog(checks, res, dialog_id, want)
    about_text = string_resource(res, 101)
    checks.expect("string 101 \"&About Tabrix...\"", about_text == "&About Tabrix...", repr(about_text))
    check_icon(checks, res)
    check_version(checks, pe, build_version(argv[1]))

    if len(argv) == 3:
        check_program(checks, pefile.PE(argv[2]), "tabrix.exe", 3)  # the console subsystem

    print("resources: %d passed, %d failed" % (checks.passed, checks.failed))
    return 0 if checks.failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
