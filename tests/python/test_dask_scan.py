"""The Dask scan on a real local cluster (two worker processes) over Wine's
i386 folder: its JSON Lines partitions, taken in order, are the command's
JSON Lines for the same images; with --timeout, through child processes,
the same again.

    test_dask_scan.py TABRIX_PROGRAM   (with the module on PYTHONPATH)
"""
import glob
import os
import subprocess
import sys
import tempfile
import unittest

import distributed

from tabrix import scan

PROGRAM = None
FOLDER = "/usr/lib/i386-linux-gnu/wine/i386-windows"


class DaskScan(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                               dashboard_address=None)
        cls.client = distributed.Client(cls.cluster)
        cls.paths = list(scan.image_paths([FOLDER]))
        cls.expected = subprocess.run([PROGRAM, "--layout", "auto", "--format", "json", "-o", "-", *cls.paths],
                                      stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout

    @classmethod
    def tearDownClass(cls):
        cls.client.close()
        cls.cluster.close()

    def scanned(self, **options):
        with tempfile.TemporaryDirectory() as outdir:
            files = scan.scan([FOLDER], outdir, self.client, **options)
            self.assertGreater(len(files), 1)
            data = b""
            for name in files:
                with open(name, "rb") as part:
                    data += part.read()
            return data

    def test_partitions_make_the_commands_json_lines(self):
        self.assertTrue(self.paths)
        self.assertEqual(self.scanned(), self.expected)

    def test_reports_in_child_processes_make_the_same(self):
        self.assertEqual(self.scanned(partitions=4, timeout=60), self.expected)

    def test_an_image_past_the_timeout_gets_a_timeout_document(self):
        # A named pipe held open by a writer that never writes: reading it
        # waits for ever.
        sample = os.path.join(os.path.dirname(__file__), "..", "..", "samples", "sample.dll")
        with tempfile.TemporaryDirectory() as folder, tempfile.TemporaryDirectory() as outdir:
            for name in ("a.dll", "c.dll"):
                os.symlink(os.path.abspath(sample), os.path.join(folder, name))
            os.mkfifo(os.path.join(folder, "b.dll"))
            writer = os.open(os.path.join(folder, "b.dll"), os.O_RDWR | os.O_NONBLOCK)
            try:
                files = scan.scan([folder], outdir, self.client, partitions=1, timeout=5)
            finally:
                os.close(writer)
            with open(files[0], "rb") as part:
                lines = part.read().split(b"\n")
            reports = subprocess.run([PROGRAM, "--layout", "auto", "--format", "json", "-o", "-",
                                      os.path.join(folder, "a.dll"), os.path.join(folder, "c.dll")],
                                     stdout=subprocess.PIPE).stdout.split(b"\n")
        timed_out = scan.timeout_document(os.path.join(folder, "b.dll"), 5).encode()
        self.assertEqual(lines, [reports[0], timed_out, reports[1], b""])


if __name__ == "__main__":
    PROGRAM = sys.argv[1]
    unittest.main(argv=sys.argv[:1], verbosity=2)
