#!/usr/bin/env bash
# The bash completion as bash runs it: loaded from its file, registered for
# tabrix (complete -p), and asked through compgen -F, with the words bash
# would pass, for options, values and files. What it must offer is taken from
# the program: every option of --help, every part name tabrix accepts.
#   tests/packaging/completion_test.sh TABRIX COMPLETION_FILE
set -u
[ $# -eq 2 ] || { echo "usage: $0 TABRIX COMPLETION_FILE" >&2; exit 2; }
tabrix=$1
completion=$2
[ -f "$completion" ] || { echo "FAIL: no completion file $completion"; exit 1; }
failed=0
fail() { echo "FAIL: $*"; failed=$((failed + 1)); }

# shellcheck source=/dev/null
source "$completion" || { echo "FAIL: $completion does not load"; exit 1; }
registered=$(complete -p tabrix 2>&1)
[ "$registered" = "complete -F _tabrix tabrix" ] || fail "complete -p tabrix says: $registered"

# What bash offers for the command line LINE, the cursor at its end: the
# words split as readline splits them (at blanks, "=" a word of its own).
offers() {
    local line=$1 result
    read -ra COMP_WORDS <<<"${line//=/ = }"
    [[ $line == *' ' ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    COMP_LINE=$line
    COMP_POINT=${#line}
    result=$(compgen -F _tabrix -- "${COMP_WORDS[COMP_CWORD]}" 2> >(grep -v 'may not work as you expect' >&2))
    sort <<<"$result" | grep -v '^$' | tr '\n' ' ' | sed 's/ $//'
}
expect() {  # expect LINE OFFERS: exactly these, sorted, space-separated
    local got
    got=$(offers "$1")
    [ "$got" = "$2" ] || fail "'$1' offers '$got', not '$2'"
}
expect_among() {  # expect_among LINE WORD...: each WORD is offered
    local line=$1 got word
    got=" $(offers "$line") "
    shift
    for word in "$@"; do
        [[ $got == *" $word "* ]] || fail "'$line' does not offer $word"
    done
}

help=$("$tabrix" --help) || { echo "FAIL: $tabrix --help"; exit 1; }
options=$(grep -oE '^ +(-[[:alnum:]], )?--[[:alnum:]-]+' <<<"$help" | grep -oE -- '--[[:alnum:]-]+$')
[ -n "$options" ] || fail "no options in the help text"
# shellcheck disable=SC2086
expect_among "tabrix --" $options
expect "tabrix --verb" "--verbose"

# Every part name: each word of the sections option's text that tabrix takes
# as a part list, and nothing tabrix refuses.
section_text=$(sed -n '/--sections/,/^  *-[a-zA-Z-]/p' <<<"$help" | tr -cs 'a-z_' '\n' | sort -u)
parts=()
for word in $section_text; do
    "$tabrix" -s "$word" --version >/dev/null 2>&1 && parts+=("$word")
done
[ ${#parts[@]} -ge 9 ] || fail "only ${#parts[@]} part names in the help text: ${parts[*]}"
expect_among "tabrix -s " "${parts[@]}"
offered=$(offers "tabrix -s ")
"$tabrix" -s "${offered// /,}" --version >/dev/null 2>&1 || fail "-s offers a name tabrix refuses: $offered"
expect "tabrix -s info,d" "info,debug info,debug_directory info,delay_imports info,delayimports info,dos info,dos_header"
expect "tabrix --sections=resou" "resources"
expect "tabrix --sections=" "$(printf '%s\n' "${parts[@]}" | sort | tr '\n' ' ' | sed 's/ $//')"
expect "tabrix --format " "json text"
expect "tabrix --format=j" "json"
expect "tabrix --layout a" "auto"

# Files and folders, in a folder of known content.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch" || exit 1
mkdir reports samples
touch sample.dll sample.exe notes.txt "with blank.dll" -- -dash.dll
expect_files() {
    expect "tabrix sam" "sample.dll sample.exe samples"
    expect "tabrix -v -o sa" "sample.dll sample.exe samples"
    expect "tabrix -d " "reports samples"
    expect "tabrix --output-dir=r" "reports"
    expect "tabrix -- -d" "-dash.dll"
    expect "tabrix -s info -- n" "notes.txt"
    expect "tabrix wi" "with blank.dll"
}
expect_files
# Where bash-completion is loaded, as in most interactive shells, its
# _filedir finds the files.
bash_completion=/usr/share/bash-completion/bash_completion
if [ -f "$bash_completion" ]; then
    set +u
    # shellcheck source=/dev/null
    source "$bash_completion"
    declare -F _filedir >/dev/null || fail "$bash_completion defines no _filedir"
    expect_files
    expect "tabrix --format " "json text"
else
    echo "note: no $bash_completion; files completed by compgen alone"
fi

echo "completion: $failed failed"
[ "$failed" -eq 0 ]
