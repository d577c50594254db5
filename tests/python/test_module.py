"""The Python module against the command: the same documents, byte for
byte, from paths and from bytes, over the damaged corpus and Wine's folders;
failures as tabrix.Error.

    test_module.py TABRIX_PROGRAM WRITE_DAMAGED_CORPUS_PROGRAM
(with the module on PYTHONPATH)
"""
import glob
import json
import os
import subprocess
import sys
import tempfile
import unittest

import tabrix

PROGRAM = None
CORPUS_WRITER = None
WINE_FOLDERS = ["/usr/lib/i386-linux-gnu/wine/i386-windows", "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows"]
# Documents this long (reports cut at the ceiling) are compared as text
# only: building their objects twice would take long and tell nothing more.
LONGEST_PARSED = 1 << 20


def command_lines(paths, parts):
    """The command's JSON Lines for paths, a line (bytes) per image."""
    with tempfile.TemporaryFile() as out:
        subprocess.run([PROGRAM, "--layout", "auto", "-s", parts, "--format", "json", "-o", "-", *paths],
                       stdout=out, stderr=subprocess.DEVNULL)
        out.seek(0)
        return out.read().split(b"\n")[:-1]


def dumped(document):
    return json.dumps(document, ensure_ascii=False, separators=(",", ":"))


class SameAsTheCommand(unittest.TestCase):
    def assert_same(self, paths, parts):
        lines = command_lines(paths, parts)
        self.assertEqual(len(lines), len(paths))
        from_paths = tabrix.reports(paths, jobs=4, parts=parts, format="json", errors="document")
        for path, line, text in zip(paths, lines, from_paths):
            expected = line.decode("utf-8", "surrogateescape") + "\n"
            self.assertTrue(text == expected, path)
            with open(path, "rb") as image:
                data = image.read()
            try:
                from_bytes = tabrix.report(memoryview(data), parts=parts, format="json", name=path)
            except tabrix.Error as error:
                from_bytes = error.document("json")
            self.assertTrue(from_bytes == expected, path)
            if len(line) <= LONGEST_PARSED:
                command_document = dumped(json.loads(line))
                try:
                    document = tabrix.report(path, parts=parts)
                except tabrix.Error as error:
                    document = error.document()
                self.assertEqual(dumped(document), command_document, path)

    def test_damaged_corpus(self):
        with tempfile.TemporaryDirectory() as folder:
            subprocess.run([CORPUS_WRITER, folder], check=True, stdout=subprocess.DEVNULL)
            self.assert_same(sorted(glob.glob(os.path.join(folder, "*"))), "full")

    def test_wine_folders(self):
        for folder in WINE_FOLDERS:
            paths = sorted(glob.glob(os.path.join(folder, "*")))
            self.assertTrue(paths, folder)
            with self.subTest(folder=folder):
                self.assert_same(paths, "full")

    def test_text_reports(self):
        sample = os.path.join(os.path.dirname(__file__), "..", "..", "samples", "sample.dll")
        for parts in ("all", "full"):
            expected = subprocess.run([PROGRAM, "--layout", "auto", "-s", parts, "-o", "-", sample],
                                      stdout=subprocess.PIPE, check=True).stdout
            text = tabrix.report(sample, parts=parts, format="text")
            self.assertEqual(text.encode("utf-8", "surrogateescape"), expected)
            with open(sample, "rb") as image:
                text = tabrix.report(bytearray(image.read()), parts=parts, format="text", name=sample)
            self.assertEqual(text.encode("utf-8", "surrogateescape"), expected)


class Failures(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        sample = os.path.join(os.path.dirname(__file__), "..", "..", "samples", "sample.dll")
        with open(sample, "rb") as image:
            self.sample = image.read()

    def tearDown(self):
        self.folder.cleanup()

    def test_load_failures_raise_error_with_step_and_reason(self):
        lfanew = int.from_bytes(self.sample[0x3C:0x40], "little")
        not_pe = os.path.join(self.folder.name, "script.sh")
        with open(not_pe, "wb") as out:
            out.write(b"#!/bin/sh\n" * 20)
        no_signature = f"no PE signature at 0x{lfanew:X}"
        cases = [
            ("missing file", os.path.join(self.folder.name, "missing.dll"), "open",
             "No such file or directory", None),
            ("not an image", not_pe, "dos_header", "not a PE image: no MZ signature", "no MZ signature"),
            ("no PE signature", self.sample[:lfanew + 2], "signature", "not a PE image: " + no_signature,
             no_signature),
            ("cut in the section table", self.sample[:lfanew + 24 + 224 + 20], "section_headers",
             "file too short for the section headers", None),
            ("no bytes", b"", "dos_header", "not a PE image: the file is empty", "the file is empty"),
        ]
        for what, source, step, reason, not_pe_reason in cases:
            with self.subTest(what):
                with self.assertRaises(tabrix.Error) as raised:
                    tabrix.report(source)
                self.assertEqual(raised.exception.step, step)
                self.assertEqual(raised.exception.reason, reason)
                self.assertEqual(raised.exception.not_pe, not_pe_reason)
                name = source if isinstance(source, str) else ""
                self.assertEqual(raised.exception.path, name)
                self.assertEqual(raised.exception.document(),
                                 {"format_version": 3, "file": name, "error": {"step": step, "message": reason}})

    def test_reports_say_failures_as_asked(self):
        missing = os.path.join(self.folder.name, "missing.dll")
        paths = [self.sample, missing, self.sample]
        yielded = list(tabrix.reports(paths, jobs=2, errors="yield"))
        self.assertEqual(yielded[0], yielded[2])
        self.assertIsInstance(yielded[1], tabrix.Error)
        documents = list(tabrix.reports(paths, jobs=2, errors="document"))
        self.assertEqual(documents[1]["error"]["step"], "open")
        with self.assertRaises(tabrix.Error):
            list(tabrix.reports(paths, jobs=2))

    def test_bad_arguments_raise_value_error(self):
        for arguments in ({"parts": "all,foo"}, {"layout": "pe64"}, {"format": "xml"}):
            with self.subTest(arguments):
                with self.assertRaises(ValueError):
                    tabrix.report(self.sample, **arguments)
        with self.assertRaises(TypeError):
            tabrix.report(12)
        with self.assertRaises(ValueError):
            next(tabrix.reports([self.sample], errors="document", format="text"))


if __name__ == "__main__":
    PROGRAM, CORPUS_WRITER = sys.argv[1], sys.argv[2]
    unittest.main(argv=sys.argv[:1], verbosity=2)
