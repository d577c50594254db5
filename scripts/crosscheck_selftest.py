#!/usr/bin/python3
"""Shows that every cross-check step fails when it compared nothing.

    /usr/bin/python3 scripts/crosscheck_selftest.py TABRIX WRITE_DAMAGED_CORPUS

Runs each step of the table below on a few real images with one thing
broken at a time, and expects a non-zero exit status and the line that
names the cause:
  - no images (an empty folder): "no image was compared";
  - a tabrix that loads no image (a document with an error for each):
    "no image was compared";
  - a tabrix that fails (/bin/false);
  - each peer the step uses failing, one at a time: a program (objdump,
    x86_64-w64-mingw32-objdump, jq, md5sum, ssdeep, osslsigncode, openssl)
    as /bin/false first on the
    PATH, pefile as a module whose PE() raises; the step must count the
    failure as a disagreement without a known cause, since these images
    are of machines the peers read.
A new cross-check step adds its row to STEPS. The signature step makes its
own signed images unless told "-": it is given them made once here (with
the make_sample_image built beside TABRIX), or an empty folder.
"""
import os
import subprocess
import sys
import tempfile

import crosscheck_common as common

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

# script, the arguments between TABRIX and the images, the peers it runs.
STEPS = [
    ("crosscheck_pe32_plus.py", [], ["objdump"]),
    ("crosscheck_resources.py", [], ["objdump", "pefile"]),
    ("crosscheck_loader_parts.py", ["{corpus}"], ["pefile"]),
    ("crosscheck_provenance.py", [], ["objdump", "pefile"]),
    ("crosscheck_json_pefile.py", [ROOT], ["pefile", "jq"]),
    ("crosscheck_layout_parts.py", [], ["objdump", "pefile"]),
    ("crosscheck_signature.py", ["-"], ["osslsigncode", "openssl"]),
    ("crosscheck_hashes.py", [], ["pefile", "md5sum", "ssdeep", "osslsigncode"]),
    ("crosscheck_symbols.py", [], ["x86_64-w64-mingw32-objdump"]),
]
# The steps whose images are given as {signed}, the signed test images.
SIGNED_IMAGES_STEPS = {"crosscheck_signature.py"}
MAKE_SIGNED_IMAGES = os.path.join(ROOT, "tests", "signature", "make_signed_images.sh")
# Images of both widths, each with imports, exports, relocations and sections.
IMAGES = [os.path.join(common.WINE32, "kernel32.dll"), os.path.join(common.WINE64, "kernel32.dll")]
NO_IMAGE = "FAILED: no image was compared"
UNEXPLAINED = "UNEXPLAINED"

# A tabrix that reads every image as not loaded: a document with an error for
# each image (the arguments after "--", or else those that are files), exit 2.
LOADS_NOTHING = r'''#!/usr/bin/python3
import json, os, sys
args = sys.argv[1:]
images = args[args.index("--") + 1:] if "--" in args else [a for a in args if os.path.isfile(a)]
for image in images:
    print(json.dumps({"format_version": 1, "file": image, "error": {"step": "open", "message": "loads nothing"}}))
sys.exit(2)
'''

# A pefile whose PE() raises on every image; the rest of the module is the real one.
FAILING_PEFILE = r'''import os, sys
here = os.path.dirname(os.path.abspath(__file__))
sys.path = [p for p in sys.path if os.path.abspath(p or ".") != here]
del sys.modules["pefile"]
import pefile as real


def failing(*args, **kwargs):
    raise real.PEFormatError("pefile fails, as the self-test asks")


real.PE = failing
sys.modules["pefile"] = real
'''


def write(path, text, mode=0o644):
    with open(path, "w") as out:
        out.write(text)
    os.chmod(path, mode)


def run_step(script, argv, env=None):
    done = subprocess.run([sys.executable, os.path.join(HERE, script), *argv], capture_output=True, text=True,
                          errors="replace", env=dict(os.environ, **(env or {})))
    return done.returncode, done.stdout + done.stderr


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    tabrix, corpus = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    failures, runs = [], 0
    with tempfile.TemporaryDirectory() as scratch:
        empty = os.path.join(scratch, "empty")
        os.mkdir(empty)
        loads_nothing = os.path.join(scratch, "loads-nothing")
        write(loads_nothing, LOADS_NOTHING, 0o755)
        failing_pefile = os.path.join(scratch, "failing-pefile")
        os.mkdir(failing_pefile)
        write(os.path.join(failing_pefile, "pefile.py"), FAILING_PEFILE)
        # A folder per program, holding only that program failing.
        failing_tools = {}
        for name in {peer for _script, _between, peers in STEPS for peer in peers if peer != "pefile"}:
            failing_tools[name] = os.path.join(scratch, "failing-" + name)
            os.mkdir(failing_tools[name])
            os.symlink("/bin/false", os.path.join(failing_tools[name], name))
        signed = os.path.join(scratch, "signed")
        subprocess.run([MAKE_SIGNED_IMAGES, os.path.join(os.path.dirname(tabrix), "tests", "make_sample_image"),
                        signed], check=True, stdout=subprocess.DEVNULL)

        for script, between, peers in STEPS:
            between = [word.format(corpus=corpus) for word in between]
            images = [signed] if script in SIGNED_IMAGES_STEPS else IMAGES
            cases = [("no images", [tabrix, *between, empty], {}, NO_IMAGE),
                     ("tabrix loads nothing", [loads_nothing, *between, *images], {}, NO_IMAGE),
                     ("tabrix fails", ["/bin/false", *between, *images], {}, UNEXPLAINED)]
            for peer in peers:
                env = {"PYTHONPATH": failing_pefile} if peer == "pefile" else \
                    {"PATH": failing_tools[peer] + os.pathsep + os.environ["PATH"]}
                cases.append(("%s fails" % peer, [tabrix, *between, *images], env, UNEXPLAINED))
            for name, argv, env, expected in cases:
                runs += 1
                status, output = run_step(script, argv, env)
                caught = status != 0 and any(line.startswith(expected) for line in output.splitlines())
                print("%s %s: %s (exit status %d)" % ("caught" if caught else "MISSED", script, name, status))
                if not caught:
                    failures.append("%s: %s" % (script, name))
                    print("    " + "\n    ".join(output.splitlines()[-8:]))
    print("%d of %d broken runs failed as they should%s" % (
        runs - len(failures), runs, "; missed: " + ", ".join(failures) if failures else ""))
    return 1 if failures or not runs else 0


if __name__ == "__main__":
    sys.exit(main())
