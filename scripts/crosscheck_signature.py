#!/usr/bin/python3
"""Cross-checks the signature part with osslsigncode and openssl.

    scripts/crosscheck_signature.py TABRIX MAKE_SAMPLE_IMAGE|- [IMAGE_OR_FOLDER...]

Makes the signed test images (tests/signature/make_signed_images.sh: a
test CA and osslsigncode) in a scratch folder (not with "-": the images
given are then all there is, as the cross-checks' self-test asks), adds the signed images among
the machine's real ones (Wine's folders, the MinGW DLLs, the Python
launchers; most are unsigned) and those given, and holds each image's JSON
report (-s signature, --layout auto) against:
  - `osslsigncode verify`: the message digest in each signature (Current
    message digest) and the one computed over the image (Calculated message
    digest), signature by signature, nested ones included; and over the test
    images, judged against their Root.pem, whether it verifies the image,
    against the report's verdicts all holding (digest, page hashes,
    signature, timestamp);
  - `openssl pkcs7 -print_certs -text` over the first entry's blob: the
    subject, issuer and serial of every certificate carried, and the signer
    among them;
  - docs/report.schema.json: every signed image's document validates.
Images osslsigncode refuses are put down to their known cause, which the
report must show (a second entry, data behind the table, a table past the
file, a blob neither decodes). Data behind the table is outside every
signature: the report's computed digest leaves it out, where osslsigncode
ignores a signature not at the file's end. That digest is checked against
osslsigncode's over a copy of the image cut at the table's end, which is the
image as signed. A disagreement without a known cause, a
peer failing on an image it reads, or a kind never compared fails the run.
"""
import json
import os
import re
import struct
import subprocess
import sys
import tempfile

import jsonschema

import crosscheck_common as common

HERE = os.path.dirname(os.path.abspath(__file__))
MAKER = os.path.join(HERE, "..", "tests", "signature", "make_signed_images.sh")
SCHEMA = os.path.join(HERE, "..", "docs", "report.schema.json")
COMPARED = ["signed digests", "computed digests", "digests with the appended bytes cut", "verdicts", "certificates",
            "signers", "documents against the schema"]

EXPLAINED = {
    "osslsigncode reads one entry only": "osslsigncode calls a certificate table of more than one entry, or "
    "an entry running past the table, corrupted and verifies nothing; the report reads every entry and "
    "marks the one running past",
    "osslsigncode refuses data behind the table": "osslsigncode ignores a signature not at the end of the "
    "file and finds none; the report leaves the bytes behind the certificate table out of the digest its "
    "verdict compares, names them as outside the signature, and its digest is osslsigncode's over the "
    "image cut at the table's end",
    "osslsigncode refuses a table past the file": "osslsigncode fails a table whose Size runs past the end "
    "of the file; the report marks the table and reads the entries inside the file",
}


def security_directory(data):
    lfanew = struct.unpack_from("<I", data, 60)[0]
    magic = struct.unpack_from("<H", data, lfanew + 24)[0]
    return struct.unpack_from("<II", data, lfanew + 24 + (144 if magic == 0x20B else 128))


def first_blob(path):
    with open(path, "rb") as f:
        data = f.read()
    offset, _size = security_directory(data)
    length = struct.unpack_from("<I", data, offset)[0]
    return data[offset + 8:offset + min(length, len(data) - offset)]


def has_certificate_table(path):
    try:
        with open(path, "rb") as f:
            data = f.read(4096)
        return common.is_pe(path) and security_directory(data)[0] != 0
    except (struct.error, OSError):
        return False


def osslsigncode_verify(path):
    """[(current, calculated or None)] per signature, in osslsigncode's order, and
    whether it verified the image (None: not judged). Beside the test CA's Root.pem, as the signed
    test images are, it judges chains and timestamps against that root."""
    root = os.path.join(os.path.dirname(path), "Root.pem")
    trust = ["-CAfile", root, "-TSA-CAfile", root] if os.path.isfile(root) else []
    done = common.run(["osslsigncode", "verify", *trust, "-in", path], allowed=None)
    signatures = []
    for line in done.stdout.splitlines():
        current = re.match(r"Current message digest\s*:\s*([0-9A-F]+)", line)
        calculated = re.match(r"Calculated message digest\s*:\s*([0-9A-F]+)", line)
        if current:
            signatures.append([current.group(1).lower(), None])
        elif calculated and signatures:
            signatures[-1][1] = calculated.group(1).lower()
    return signatures, done.returncode == 0 if trust else None


def holds_throughout(signatures):
    """Every verdict of every signature holds or was not judged: what osslsigncode
    verify's success means when the chains end in the root it is given."""
    keys = ["digest_matches", "page_hashes_match", "signature_verifies", "timestamp_verifies"]
    return all(signature.get(key, True) for signature in signatures for key in keys)


def serial_value(text):
    """A serial as its number: openssl prints the DER bytes (a 00 before a high
    bit, none before a small top byte), the report whole bytes; leading zeros
    say nothing either way."""
    return (text or "").lower().lstrip("0") or "0"


def openssl_certificates(path, scratch):
    """[(subject, issuer, serial)] of the first entry's blob, as openssl prints them."""
    blob = os.path.join(scratch, "blob.der")
    with open(blob, "wb") as f:
        f.write(first_blob(path))
    text = common.run(["openssl", "pkcs7", "-inform", "DER", "-in", blob, "-print_certs", "-text", "-noout"]).stdout
    certificates = []
    lines = text.splitlines()
    for i, line in enumerate(lines):
        stripped = line.strip()
        if stripped.startswith("Serial Number:"):
            small = re.search(r"\(0x([0-9a-f]+)\)", stripped)
            serial = serial_value(small.group(1) if small else lines[i + 1].strip().replace(":", ""))
            certificates.append({"serial": serial})
        elif stripped.startswith("Issuer:") and certificates:
            certificates[-1]["issuer"] = stripped[len("Issuer:"):].strip()
        elif stripped.startswith("Subject:") and certificates:
            certificates[-1]["subject"] = stripped[len("Subject:"):].strip()
    return [(same_form(c.get("subject")), same_form(c.get("issuer")), c["serial"]) for c in certificates]


def same_form(name):
    """A name as both print it, apart from the blanks around '=' (the text form of
    `openssl -text` writes "C=XX, CN=A", the report "C = XX, CN = A")."""
    return re.sub(r"\s*=\s*", "=", name or "")


def refusal_cause(part):
    marks = " ".join(part.get("marks", []))
    if part.get("signed_data_entries", 0) > 1 or "dwLength runs past the table" in marks:
        return "osslsigncode reads one entry only"
    if part.get("appended_size", 0) > 0:
        return "osslsigncode refuses data behind the table"
    if "the table runs past the end of the file" in marks:
        return "osslsigncode refuses a table past the file"
    return None


def cut_at_table_end(path, part, scratch):
    """A copy of the image without the bytes behind the certificate table."""
    cut = os.path.join(scratch, "cut-at-table-end.dll")
    with open(path, "rb") as f:
        data = f.read(part["appended_offset"])
    with open(cut, "wb") as f:
        f.write(data)
    return cut


def check(path, part, tally, scratch):
    ours = [s for s in part["signatures"] if s["entry"] == 1]
    theirs, verified = osslsigncode_verify(path)
    if not theirs:
        cause = refusal_cause(part)
        if cause:
            tally.disagree(cause, path)
        elif ours and all("error" in s for s in ours):
            tally.count("undecodable blobs both refuse")
        else:
            tally.disagree("osslsigncode verifies nothing", path)
        if cause != "osslsigncode refuses data behind the table":
            return
        theirs, verified = osslsigncode_verify(cut_at_table_end(path, part, scratch))
        if not theirs:
            tally.disagree("osslsigncode verifies nothing once the appended bytes are cut", path)
            return
        tally.count("digests with the appended bytes cut")
    # osslsigncode lists the nested signatures of the first level only.
    ours = [s for s in ours if s["nesting"] <= 1]
    if len(ours) != len(theirs):
        tally.disagree("signature count", path, "%d against %d" % (len(ours), len(theirs)))
        return
    for index, (signature, (current, calculated)) in enumerate(zip(ours, theirs)):
        tally.count("signed digests")
        if signature.get("signed_digest") != current:
            tally.disagree("signed digest", path, "signature %d: %s against %s" % (
                index + 1, signature.get("signed_digest"), current))
        if calculated is not None:
            tally.count("computed digests")
            if signature.get("computed_digest") != calculated:
                tally.disagree("computed digest", path, "signature %d: %s against %s" % (
                    index + 1, signature.get("computed_digest"), calculated))

    if verified is not None:
        tally.count("verdicts")
        if verified != holds_throughout(ours):
            tally.disagree("verdict", path, "osslsigncode %s, the report %s" % (
                "verifies" if verified else "fails", "holds" if holds_throughout(ours) else "fails"))

    printed = openssl_certificates(path, scratch)
    first = ours[0]
    listed = [(same_form(c["subject"]), same_form(c["issuer"]), serial_value(c["serial"]))
              for c in first.get("certificates", [])]
    tally.count("certificates", len(listed))
    if listed != printed[:len(listed)] or len(printed) != first.get("certificate_count"):
        tally.disagree("certificates", path, "%s against %s" % (listed[:3], printed[:3]))
    signer = first.get("signer", {})
    tally.count("signers")
    if (same_form(signer.get("subject")), same_form(signer.get("issuer")), serial_value(signer.get("serial"))) not in printed:
        tally.disagree("signer", path, str(signer))


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 1
    tabrix, make_sample = sys.argv[1], sys.argv[2]
    tally = common.Tally(COMPARED, EXPLAINED)
    with tempfile.TemporaryDirectory() as scratch:
        paths = []
        if make_sample != "-":
            made = os.path.join(scratch, "signed")
            done = subprocess.run([MAKER, make_sample, made], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                  text=True, errors="replace")
            if done.returncode != 0:
                tally.disagree("the signed test images could not be made", MAKER, done.stderr.strip()[-300:])
            paths = [p for p in common.expand([made]) if p.endswith(".dll")]
        # With "-" for the maker, the images given are all there is; none at all is a run that compares nothing.
        default = (lambda: []) if make_sample == "-" else common.default_images
        real = [p for p in common.chosen_images(sys.argv[3:], default) if has_certificate_table(p)]
        print("signed test images: %d; other signed images: %d" % (len(paths), len(real)))
        try:
            documents = common.tabrix_documents(tabrix, paths + real, ["--layout", "auto", "-s", "signature"])
        except common.RunFailed as failure:
            tally.disagree(common.TOOL_FAILED, (paths + real + ["no image"])[0], str(failure))
            documents = {}
        with open(SCHEMA) as f:
            validator = jsonschema.Draft202012Validator(json.load(f))
        for path, document in documents.items():
            errors = sorted(validator.iter_errors(document), key=str)
            tally.count("documents against the schema")
            if errors:
                tally.disagree("schema", path, errors[0].message)
            if "error" in document:
                if path in real:
                    continue  # an image tabrix does not load has no signature part to compare
                tally.disagree(common.TOOL_FAILED, path, document["error"])
                continue
            part = document["signature"]
            if not part.get("present") or not part.get("signed_data_entries"):
                continue
            tally.image()
            try:
                check(path, part, tally, scratch)
            except common.RunFailed as failure:
                tally.disagree(common.PEER_FAILED, path, str(failure))
    return tally.finish()


if __name__ == "__main__":
    sys.exit(main())
