#!/usr/bin/env python3
"""Validates the JSON report of every test image against docs/report.schema.json.

Usage: validate_reports.py TABRIX WRITE_DAMAGED_CORPUS SCHEMA SAMPLE

Writes the damaged-image corpus and the fuzz seeds into a scratch folder,
runs `tabrix --format json -s full -o -` over all of them (every part) and the sample, and the
PE32+ ones again with `--layout auto` (JSON
Lines, one line per image, error lines included) and validates each line.
A document cut at the 64 MiB ceiling holds a million table entries, which
the validator would take minutes over: every line is parsed whole, and
such a document is validated with its long tables reduced to their first
and last entries (each entry is written by the same code).
"""

import json
import os
import subprocess
import sys
import tempfile

import jsonschema

KEEP = 500


def shortened(document):
    """The document with each long table cut to its first and last KEEP entries."""
    exports = document.get("exports")
    if exports and exports["present"]:
        for key in ("functions", "names"):
            if len(exports[key]) > 2 * KEEP:
                exports[key] = exports[key][:KEEP] + exports[key][-KEEP:]
    imports = document.get("imports")
    if imports and imports["present"]:
        descriptors = imports["descriptors"]
        if len(descriptors) > 2 * KEEP:
            imports["descriptors"] = descriptors = descriptors[:KEEP] + descriptors[-KEEP:]
        for descriptor in descriptors:
            if len(descriptor["thunks"]) > 2 * KEEP:
                descriptor["thunks"] = descriptor["thunks"][:KEEP] + descriptor["thunks"][-KEEP:]
    config = document.get("load_config") or {}
    for key in ("se_handlers", "guard_cf_functions"):
        if len(config.get(key, [])) > 2 * KEEP:
            config[key] = config[key][:KEEP] + config[key][-KEEP:]
    # A list part's list, under its key, when the part is present.
    lists = {key: (document.get(key) or {}).get(list_key) or [] for key, list_key in
             (("delay_imports", "descriptors"), ("bound_imports", "descriptors"), ("relocations", "blocks"),
              ("exceptions", "functions"))}
    for descriptor in lists["delay_imports"]:
        if len(descriptor["functions"]) > 2 * KEEP:
            descriptor["functions"] = descriptor["functions"][:KEEP] + descriptor["functions"][-KEEP:]
    for block in lists["relocations"]:
        if len(block.get("entries", [])) > 2 * KEEP:
            block["entries"] = block["entries"][:KEEP] + block["entries"][-KEEP:]
    for key, items in lists.items():
        if len(items) > 2 * KEEP:
            items[KEEP:-KEEP] = []
    return document


def main():
    tabrix, write_corpus, schema_path, sample = sys.argv[1:5]
    with open(schema_path) as source:
        schema = json.load(source)
    jsonschema.Draft202012Validator.check_schema(schema)
    validator = jsonschema.Draft202012Validator(schema)
    with tempfile.TemporaryDirectory() as scratch:
        images = [sample]
        for kind in ([], ["--seeds"]):
            folder = os.path.join(scratch, "seeds" if kind else "corpus")
            subprocess.run([write_corpus, *kind, folder], check=True, stdout=subprocess.DEVNULL)
            images += sorted(os.path.join(folder, name) for name in os.listdir(folder))
        failures = 0
        # The PE32+ images (and PE32 ones whose header sizes disagree) once
        # more in the Auto reading, which gives pe32+ documents.
        pe32_plus = [image for image in images if os.path.basename(image).startswith(("pe32plus-", "pe32-"))]
        for layout, images in (("pe32", images), ("auto", pe32_plus)):
            run = subprocess.run([tabrix, "--format", "json", "--layout", layout, "-s", "full", "-o", "-", *images],
                                 stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            lines = run.stdout.split(b"\n")
            if lines[-1] != b"":
                sys.exit("the output does not end in a line break")
            lines.pop()
            if len(lines) != len(images):
                sys.exit("%d lines for %d images" % (len(lines), len(images)))
            for image, line in zip(images, lines):
                document = json.loads(line.decode("utf-8"))
                if document["file"] != image:
                    sys.exit("%s: the line names %s" % (image, document["file"]))
                errors = list(validator.iter_errors(shortened(document)))
                for error in errors[:3]:
                    print("%s (%s): %s at %s" % (image, layout, error.message[:200], list(error.absolute_path)))
                failures += bool(errors)
            print("--layout %s: %d documents; tabrix exited %d" % (layout, len(lines), run.returncode))
        print("%d invalid" % failures)
        sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
