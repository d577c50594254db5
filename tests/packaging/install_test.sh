#!/usr/bin/env bash
# cmake --install into a scratch prefix, then used as a person would: the
# installed program reports the sample as the built one does, `man tabrix`
# finds its page under the prefix, and bash loads its completion.
#   tests/packaging/install_test.sh BUILD_DIR SAMPLE
set -u
[ $# -eq 2 ] || { echo "usage: $0 BUILD_DIR SAMPLE" >&2; exit 2; }
build=$(cd "$1" && pwd) || exit 2
sample=$2
failed=0
fail() { echo "FAIL: $*"; failed=$((failed + 1)); }
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null || { echo "FAIL: cmake --install"; exit 1; }
(cd "$prefix" && find . -type f | sort | sed 's/^\./  /')
for file in bin/tabrix share/man/man1/tabrix.1 share/bash-completion/completions/tabrix \
    share/doc/tabrix/README.md share/doc/tabrix/report.schema.json share/doc/tabrix/REPORT_FORMAT.md; do
    [ -f "$prefix/$file" ] || fail "not installed: $file"
done
[ -x "$prefix/bin/tabrix" ] || fail "bin/tabrix is not executable"

installed=$prefix/bin/tabrix
[ "$("$installed" --version)" = "$("$build/tabrix" --version)" ] || fail "the installed program has another version"
for options in "" "--format json -s full"; do
    # shellcheck disable=SC2086
    cmp -s <("$installed" $options -o - "$sample") <("$build/tabrix" $options -o - "$sample") ||
        fail "the installed program's report ($options) differs from the built one's"
done
"$installed" -d "$prefix" "$sample" && [ -s "$prefix/$(basename "${sample%.*}").txt" ] ||
    fail "the installed program does not write a report beside the prefix"

page=$(MANPATH=$prefix/share/man MANPAGER=cat MANWIDTH=80 man tabrix 2>&1)
grep -q "^NAME" <<<"$page" && grep -q -- "--sections" <<<"$page" || fail "man tabrix does not show the installed page: $page"
registered=$(bash -c 'source "$1" && complete -p tabrix' _ "$prefix/share/bash-completion/completions/tabrix" 2>&1)
[ "$registered" = "complete -F _tabrix tabrix" ] || fail "the installed completion registers: $registered"

echo "install: $failed failed"
[ "$failed" -eq 0 ]
