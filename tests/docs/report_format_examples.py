#!/usr/bin/env python3
"""Runs the examples of docs/REPORT_FORMAT.md and fails where the program's output differs.

Usage: report_format_examples.py TABRIX WRITE_DAMAGED_CORPUS SIGNED_IMAGES REPORT_FORMAT_MD

Each example names the built image it comes from and the command line, in a
comment just before it:

    <!-- example: IMAGE OPTIONS... -->          the report on standard output
    <!-- example stderr: IMAGE OPTIONS... -->   what tabrix writes on stderr

IMAGE is a file of the damaged-image corpus (tests/damaged_images.cpp and the
builders it gathers) or of tests/doc_example_images.cpp, which
write_damaged_corpus writes into a scratch folder, or, as `signed/NAME`, one
of the images tests/signature/make_signed_images.sh signs with osslsigncode
(SIGNED_IMAGES, a folder the tests make once). tabrix runs in the scratch
folder as `tabrix -o - OPTIONS IMAGE`. The example is the next
fenced block, or, when OPTIONS hold `--format json` and an inline code span
comes first, that span.

A text example is lines of the output, in order and one after another, but
where a line of its own is `...` or `…`: any number of lines stand there.
Trailing spaces do not count. A JSON example is one or more members of the
document (`"key": value, ...`), matched value by value:
  - `…` or `...` in an object stands for members left out, in an array for
    elements left out (at its end: any more; elsewhere: any between);
  - an object without it has exactly the members shown, an array exactly its
    elements;
  - a member given by its key alone (`{"offset", "size"}`), or with `…` for
    its value, may hold any value;
  - a string ending in `...` or `…` is the start of the value ("..." alone: any
    string), and `{…}` or `[…]` any object or array.

Every fenced block that is not a shell command (```sh) must carry a marker,
or `<!-- not run: REASON -->` where no built image can show it, so a new
example cannot go unchecked.
"""

import json
import os
import re
import shlex
import subprocess
import sys
import tempfile

MARKER = re.compile(r"<!-- (example(?: stderr)?|not run): (.*?) -->")
FENCE = re.compile(r"^( *)```(\w*)\s*$")
ELLIPSES = ("...", "…")


class Elided:
    """`…` in a JSON example."""


class AnyValue:
    """A member given by its key alone."""


# --- the examples -----------------------------------------------------------

def wants_json(arguments):
    return re.search(r"--format[= ]json\b", arguments) is not None


def examples(markdown):
    """(line number, kind, arguments, example text, is_json) for every marker
    (a marker may stand inside a paragraph, just before its inline example),
    and the line numbers of fenced blocks that have none."""
    lines = markdown.split("\n")
    fence_lines, inside = [], False
    for number, line in enumerate(lines):
        fence = FENCE.match(line)
        if fence:
            if not inside:
                fence_lines.append((number, fence.group(2), len(fence.group(1))))
            inside = not inside
    line_starts = [0]
    for line in lines:
        line_starts.append(line_starts[-1] + len(line) + 1)
    found, marked = [], set()
    for match in MARKER.finditer(markdown):
        kind, arguments = match.group(1), match.group(2)
        number = markdown.count("\n", 0, match.start())
        fence = next(((n, indent) for n, _info, indent in fence_lines if n > number), None)
        if kind == "not run":
            marked.add(fence[0] if fence else None)
            continue
        span_at = markdown.find("`", match.end())
        fence_at = line_starts[fence[0]] if fence else len(markdown)
        if wants_json(arguments) and 0 <= span_at < fence_at and markdown[span_at:span_at + 3] != "```":
            end = markdown.find("`", span_at + 1)
            found.append((number + 1, kind, arguments, markdown[span_at + 1:end], True))
            continue
        if fence is None or any(line.strip() for line in lines[number + 1:fence[0]]):
            found.append((number + 1, kind, arguments, None, False))
            continue
        marked.add(fence[0])
        body = []
        for line in lines[fence[0] + 1:]:
            if FENCE.match(line):
                break
            body.append(line[fence[1]:] if line[:fence[1]].strip() == "" else line)
        found.append((number + 1, kind, arguments, "\n".join(body), wants_json(arguments)))
    unmarked = [n + 1 for n, info, _indent in fence_lines if info != "sh" and n not in marked]
    return found, unmarked


# --- text -------------------------------------------------------------------

def text_differs(example, output):
    """Why the example's lines are not lines of output, or None when they are."""
    wanted = [line.rstrip() for line in example.split("\n")]
    have = [line.rstrip() for line in output.replace("\r\n", "\n").split("\n")]
    segments, segment = [], []
    for line in wanted:
        if line.strip() in ELLIPSES:
            segments.append(segment)
            segment = []
        else:
            segment.append(line)
    segments.append(segment)
    segments = [s for s in segments if s]
    at = 0
    for index, segment in enumerate(segments):
        starts = [i for i in range(at, len(have) - len(segment) + 1) if have[i:i + len(segment)] == segment]
        if not starts:
            return "these lines are not in the output, in this order:\n    " + "\n    ".join(segment) + \
                closest(segment, have[at:])
        at = starts[0] + len(segment)
    return None


def closest(segment, have):
    """The output's lines where the segment's first line is, or its longest matching start."""
    best, best_at = 0, None
    for i in range(len(have)):
        n = 0
        while n < len(segment) and i + n < len(have) and have[i + n] == segment[n]:
            n += 1
        if n > best:
            best, best_at = n, i
    if best_at is None:
        return "\n  (not even its first line)"
    shown = have[best_at:best_at + best + 3]
    return "\n  the output has, from the longest matching start (%d lines match):\n    " % best + "\n    ".join(shown)


# --- JSON -------------------------------------------------------------------

class PatternParser:
    """JSON with `…` (or `...`) for left-out members and elements, and keys alone."""

    TOKEN = re.compile(r'\s*(\.\.\.|…|"(?:[^"\\]|\\.)*"|[{}\[\]:,]|-?\d+(?:\.\d+)?(?:[eE][-+]?\d+)?|true|false|null)')

    def __init__(self, text):
        self.tokens, at = [], 0
        text = text.strip()
        while at < len(text):
            match = self.TOKEN.match(text, at)
            if not match:
                raise ValueError("cannot read the example at: " + text[at:at + 40])
            self.tokens.append(match.group(1))
            at = match.end()
            while at < len(text) and text[at].isspace():
                at += 1
        self.at = 0

    def peek(self):
        return self.tokens[self.at] if self.at < len(self.tokens) else None

    def take(self, expected=None):
        token = self.peek()
        if expected is not None and token != expected:
            raise ValueError("expected %s, found %s" % (expected, token))
        self.at += 1
        return token

    def members(self, closing):
        """The members up to closing (None: the end)."""
        members = []
        while self.peek() != closing:
            if self.peek() in ELLIPSES:
                self.take()
                members.append((Elided, None))
            else:
                key = json.loads(self.take())
                if self.peek() == ":":
                    self.take()
                    members.append((key, self.value()))
                else:
                    members.append((key, AnyValue))
            if self.peek() == ",":
                self.take()
        return members

    def value(self):
        token = self.take()
        if token in ELLIPSES:  # a member's value left out
            return AnyValue
        if token == "{":
            members = self.members("}")
            self.take("}")
            return members
        if token == "[":
            elements = []
            while self.peek() != "]":
                elements.append(Elided if self.peek() in ELLIPSES and self.take() else self.value())
                if self.peek() == ",":
                    self.take()
            self.take("]")
            return ("array", elements)
        return json.loads(token)


def json_differs(pattern, value, where="$"):
    """Why value does not match pattern, or None."""
    if pattern is AnyValue:
        return None
    if isinstance(pattern, list):  # an object's members
        if not isinstance(value, dict):
            return "%s: an object in the example, %s in the output" % (where, json.dumps(value)[:80])
        keys = [key for key, _ in pattern if key is not Elided]
        if len(keys) == len(pattern) and set(keys) != set(value):
            return "%s: the example has the members %s, the output %s" % (where, keys, list(value))
        for key, member in pattern:
            if key is Elided:
                continue
            if key not in value:
                return "%s: no member %s in the output" % (where, json.dumps(key))
            reason = json_differs(member, value[key], "%s.%s" % (where, key))
            if reason:
                return reason
        return None
    if isinstance(pattern, tuple):  # an array
        elements = pattern[1]
        if not isinstance(value, list):
            return "%s: an array in the example, %s in the output" % (where, json.dumps(value)[:80])
        if Elided not in elements:
            if len(elements) != len(value):
                return "%s: %d elements in the example, %d in the output" % (where, len(elements), len(value))
            for index, (element, actual) in enumerate(zip(elements, value)):
                reason = json_differs(element, actual, "%s[%d]" % (where, index))
                if reason:
                    return reason
            return None
        if elements == [Elided]:
            return None
        at = 0
        for element in elements:
            if element is Elided:
                continue
            first = at
            while at < len(value) and json_differs(element, value[at]):
                at += 1
            if at == len(value):
                nearest = json_differs(element, value[first], "%s[%d]" % (where, first)) if first < len(value) else \
                    "%s: the output has no element from %d on" % (where, first)
                return "no element of the output matches the example's; the first tried: " + nearest
            at += 1
        return None
    if isinstance(pattern, str) and isinstance(value, str):
        for ellipsis in ELLIPSES:
            if pattern.endswith(ellipsis) and value.startswith(pattern[:-len(ellipsis)]):
                return None
    if pattern != value or type(pattern) is not type(value):
        return "%s: %s in the example, %s in the output" % (where, json.dumps(pattern), json.dumps(value)[:120])
    return None


# --- running ----------------------------------------------------------------

def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    tabrix, write_corpus, signed_images, markdown_path = (os.path.abspath(argument) for argument in sys.argv[1:])
    with open(markdown_path, encoding="utf-8") as f:
        found, unmarked = examples(f.read())
    failures = ["line %d: a fenced block without an example marker or `<!-- not run: REASON -->`" % number
                for number in unmarked]
    with tempfile.TemporaryDirectory() as scratch:
        subprocess.run([write_corpus, scratch], check=True, stdout=subprocess.DEVNULL)
        subprocess.run([write_corpus, "--docs", scratch], check=True, stdout=subprocess.DEVNULL)
        os.symlink(signed_images, os.path.join(scratch, "signed"))
        for number, kind, arguments, example, is_json in found:
            words = shlex.split(arguments)
            image, options = words[0], words[1:]
            if example is None:
                failures.append("line %d: no example follows the marker" % number)
                continue
            if not os.path.isfile(os.path.join(scratch, image)):
                failures.append("line %d: no built image %s" % (number, image))
                continue
            done = subprocess.run([tabrix, "-o", "-", *options, image], cwd=scratch, capture_output=True)
            output = (done.stderr if kind == "example stderr" else done.stdout).decode("utf-8", "replace")
            if is_json:
                try:
                    pattern = PatternParser("{" + example + "}").value()
                except (ValueError, json.JSONDecodeError) as error:
                    failures.append("line %d: the JSON example cannot be read: %s" % (number, error))
                    continue
                # The example shows some members of the document, never all.
                reason = json_differs(pattern + [(Elided, None)], json.loads(output))
            else:
                reason = text_differs(example, output)
            if reason:
                failures.append("line %d (%s %s): %s" % (number, image, " ".join(options), reason))
    for failure in failures:
        print("FAILED " + failure)
    print("%d examples run, %d failed, %d fenced blocks without a marker" % (
        len(found), len(failures) - len(unmarked), len(unmarked)))
    return 1 if failures or not found else 0


if __name__ == "__main__":
    sys.exit(main())
