#!/usr/bin/env bash
# The manual page as man shows it: rendered by man -l without a warning from
# groff, with the sections a manual page has, every option of the --help it
# was written from, the exit statuses and the program's version; and its
# examples use only options and part names that tabrix takes.
#   tests/packaging/manual_page_test.sh TABRIX PAGE EXAMPLES_SOURCE
set -u
[ $# -eq 3 ] || { echo "usage: $0 TABRIX PAGE EXAMPLES_SOURCE" >&2; exit 2; }
tabrix=$1
page=$2
source_page=$3
[ -f "$page" ] || { echo "FAIL: no manual page $page (help2man missing at build time?)"; exit 1; }
failed=0
fail() { echo "FAIL: $*"; failed=$((failed + 1)); }

export LC_ALL=C.UTF-8 MANOPT= MANPAGER=cat PAGER=cat
warnings=$(MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "man -l warns: $warnings"
# Wide enough that no option line wraps; overstrikes removed.
text=$(MANWIDTH=250 man -l "$page" 2>/dev/null | sed 's/.\x08//g')
[ -n "$text" ] || { echo "FAIL: man -l $page shows nothing"; exit 1; }

for section in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" FILES EXAMPLES "SEE ALSO"; do
    grep -qx "$section" <<<"$text" || fail "no $section section"
done
help=$("$tabrix" --help)
for option in $(grep -oE '^ +(-[[:alnum:]], )?--[[:alnum:]-]+' <<<"$help" | grep -oE -- '--[[:alnum:]-]+$'); do
    grep -qE -- "^ +(-[[:alnum:]], )?$option( |$)" <<<"$text" || fail "no entry for $option"
done
for status in 0 1 2 3; do
    status_line=$(sed -n "/^EXIT STATUS/,/^[A-Z]/p" <<<"$text" | grep -E "^ +$status +[a-z]")
    [ -n "$status_line" ] || fail "EXIT STATUS does not explain status $status"
done
version=$("$tabrix" --version | sed 's/^tabrix //')
[[ $(tail -n 1 <<<"$text") == "tabrix $version "* ]] || fail "the page's footer does not carry version $version"

# The examples: each option is one of the help text's, each -s list one tabrix takes.
examples=$(sed -n '/^\[EXAMPLES\]/,/^\[/p' "$source_page" | grep '^\.B ' | sed 's/^\.B //; s/\\-/-/g')
[ "$(wc -l <<<"$examples")" -ge 3 ] || fail "fewer than three examples"
while read -r example; do
    for option in $(grep -oE -- '(^| )--?[[:alnum:]-]+' <<<"$example"); do
        [ "$option" = "-" ] && continue
        grep -qE -- "(^| )$option[ ,]" <<<"$help" || fail "example '$example': $option is not in --help"
    done
    for list in $(grep -oE -- '-s [a-z,]+' <<<"$example" | sed 's/^-s //'); do
        "$tabrix" -s "$list" --version >/dev/null 2>&1 || fail "example '$example': tabrix refuses -s $list"
    done
done <<<"$examples"

echo "manual page: $failed failed"
[ "$failed" -eq 0 ]
