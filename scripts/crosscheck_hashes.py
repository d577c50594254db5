#!/usr/bin/python3
"""Cross-checks the hashes part of tabrix with pefile, coreutils, ssdeep and osslsigncode.

    scripts/crosscheck_hashes.py TABRIX [IMAGE_OR_FOLDER...]

Run with the system python (/usr/bin/python3), which has pefile. Without
images it checks Wine's i386 and x86_64 folders, the MinGW DLLs and the
launchers vendored by distlib and setuptools. Every image's JSON report
(--layout auto -s hashes, many images per tabrix process) is held
against:
  - pefile's get_imphash(), get_exphash() and get_rich_header_hash(), an
    empty answer against a hash the report leaves out;
  - md5sum, sha1sum and sha256sum of the file;
  - each section's get_hash_md5() and get_hash_sha256() in pefile;
  - the ssdeep tool's fuzzy hash;
  - for every SIGN_EVERY-th image, the "Calculated message digest" that
    `osslsigncode verify` prints for a copy signed with SHA-1 and one
    signed with SHA-256 (a throwaway key), against the authentihash of
    the image and of the signed copy.
Each disagreement is put down to its known cause and counted; one without
a known cause, a peer that failed, or a kind of value never compared fails
the run.
"""
import os
import re
import shutil
import sys
import tempfile

import pefile

import crosscheck_common as common

BATCH = 100
SIGN_EVERY = 25
COMPARED = ["imphashes", "exphashes", "Rich hashes", "absent hashes", "file digests", "section digests",
            "fuzzy hashes", "authentihashes"]

EXPLAINED = {
    "section digest: pefile rounds PointerToRawData down": "pefile reads a section's raw data from "
    "PointerToRawData rounded down to a multiple of 512; the report hashes it where the header says",
}


# --- what the other tools say --------------------------------------------

def tool_digests(tool, paths):
    """{path: hex digest} from md5sum, sha1sum or sha256sum run once over paths."""
    done = common.run([tool, "--", *paths])
    digests = {}
    for line in done.stdout.splitlines():
        digest, _, path = line.partition("  ")
        digests[path] = digest
    return digests


def ssdeep_hashes(paths):
    """{path: fuzzy hash} from one run of the ssdeep tool (silent about small files)."""
    done = common.run(["ssdeep", "-s", "--", *paths])
    hashes = {}
    for line in done.stdout.splitlines()[1:]:
        match = re.match(r'^(\S+?),"(.*)"$', line)
        if match:
            hashes[match.group(2)] = match.group(1)
    return hashes


def pefile_hashes(path):
    pe = pefile.PE(path)  # the full load, as a user of get_imphash() has it
    return pe, {"imphash": pe.get_imphash(), "exphash": pe.get_exphash(), "rich_hash": pe.get_rich_header_hash()}


class Signer:
    """Signs copies of images with a throwaway key and reads osslsigncode's digest."""

    def __init__(self, folder):
        self.folder = folder
        self.key, self.cert = os.path.join(folder, "key.pem"), os.path.join(folder, "cert.pem")
        common.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj",
                    "/CN=crosscheck", "-keyout", self.key, "-out", self.cert])

    def calculated_digest(self, path, algorithm):
        """(signed copy's path, osslsigncode's calculated digest, lowercase)."""
        signed = os.path.join(self.folder, "%s.%s" % (algorithm, os.path.basename(path)))
        common.run(["osslsigncode", "sign", "-h", algorithm, "-certs", self.cert, "-key", self.key,
                    "-in", path, "-out", signed])
        verify = common.run(["osslsigncode", "verify", "-in", signed], allowed=None)
        match = re.search(r"Calculated message digest\s*:\s*([0-9A-Fa-f]+)", verify.stdout)
        return signed, match.group(1).lower() if match else None


# --- the comparisons ------------------------------------------------------

def check_name_hashes(path, hashes, theirs, tally):
    kinds = {"imphash": "imphashes", "exphash": "exphashes", "rich_hash": "Rich hashes"}
    for key, kind in kinds.items():
        ours = hashes.get(key)
        if ours is None and key + "_absent" not in hashes:
            tally.disagree("hash neither given nor said absent", path, key)
            continue
        if not theirs[key]:
            tally.count("absent hashes")
            if ours is not None:
                tally.disagree("%s: pefile has none" % key, path, ours)
            continue
        tally.count(kind)
        if ours != theirs[key]:
            tally.disagree("%s differs" % key, path, "%s against pefile's %s (%s)" % (
                ours, theirs[key], hashes.get(key + "_absent", "")))


def check_sections(path, pe, hashes, tally):
    sections = hashes["sections"]
    if len(sections) != len(pe.sections):
        tally.disagree("section count differs", path, "%d against %d" % (len(sections), len(pe.sections)))
        return
    rounding = pe.OPTIONAL_HEADER.FileAlignment >= 0x200
    for index, (ours, section) in enumerate(zip(sections, pe.sections)):
        tally.count("section digests")
        if ours.get("md5") == section.get_hash_md5() and ours.get("sha256") == section.get_hash_sha256():
            continue
        if rounding and section.PointerToRawData % 0x200:
            tally.disagree("section digest: pefile rounds PointerToRawData down", path, "section %d" % (index + 1))
        else:
            tally.disagree("section digest differs", path, "section %d: %s against %s" % (
                index + 1, ours.get("md5"), section.get_hash_md5()))


def check_authentihash(path, hashes, signer, tally):
    for algorithm in ("sha1", "sha256"):
        try:
            signed, digest = signer.calculated_digest(path, algorithm)
        except common.RunFailed as failure:
            tally.disagree(common.PEER_FAILED, path, str(failure))
            continue
        tally.count("authentihashes")
        ours = hashes["authentihash"].get(algorithm)
        if digest is None or ours != digest:
            tally.disagree("authentihash differs", path, "%s: %s against osslsigncode's %s" % (algorithm, ours, digest))
            continue
        signed_document = common.tabrix_documents(common.TABRIX, [signed], ["--layout", "auto", "-s", "hashes"])[signed]
        if signed_document["hashes"]["authentihash"].get(algorithm) != digest:
            tally.disagree("authentihash of the signed copy differs", path, algorithm)
        os.remove(signed)


def check_batch(tabrix, images, sign):
    common.TABRIX = tabrix
    tally = common.Tally(COMPARED, EXPLAINED)
    try:
        documents = common.tabrix_documents(tabrix, images, ["--layout", "auto", "-s", "hashes"], BATCH)
        files = {tool: tool_digests(tool + "sum", images) for tool in ("md5", "sha1", "sha256")}
        fuzzy = ssdeep_hashes(images)
    except common.RunFailed as failure:
        tally.disagree(common.PEER_FAILED, images[0], str(failure))
        return tally
    folder = tempfile.mkdtemp(prefix="crosscheck-hashes.")
    try:
        signer = Signer(folder) if any(sign) else None
        for path, signed in zip(images, sign):
            document = documents[path]
            if "error" in document:
                tally.disagree("tabrix cannot read the image", path, document["error"]["message"])
                continue
            hashes = document["hashes"]
            tally.image()
            for tool in ("md5", "sha1", "sha256"):
                tally.count("file digests")
                if hashes.get(tool) != files[tool].get(path):
                    tally.disagree("file digest differs", path, "%s: %s against %s" % (
                        tool, hashes.get(tool), files[tool].get(path)))
            tally.count("fuzzy hashes")
            if hashes.get("ssdeep") != fuzzy.get(path):
                tally.disagree("fuzzy hash differs", path, "%s against %s" % (hashes.get("ssdeep"), fuzzy.get(path)))
            try:
                pe, theirs = pefile_hashes(path)
            except pefile.PEFormatError as error:
                tally.disagree("pefile cannot read the image", path, str(error))
                continue
            check_name_hashes(path, hashes, theirs, tally)
            check_sections(path, pe, hashes, tally)
            if signed:
                check_authentihash(path, hashes, signer, tally)
    except common.RunFailed as failure:
        tally.disagree(common.PEER_FAILED, images[0], str(failure))
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return tally


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    tabrix = sys.argv[1]
    images = [path for path in common.chosen_images(sys.argv[2:]) if common.is_pe(path)]
    sign = [index % SIGN_EVERY == 0 for index in range(len(images))]
    tally = common.Tally(COMPARED, EXPLAINED)
    common.pooled(tally, check_batch, [tabrix] * len(images), common.in_batches(images, BATCH),
                  common.in_batches(sign, BATCH))
    print("%d images found" % len(images))
    sys.exit(tally.finish())


if __name__ == "__main__":
    main()
