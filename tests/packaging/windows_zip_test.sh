#!/usr/bin/env bash
# The Windows downloads: tabrix-VERSION-win32.zip and -win64.zip, packed by
# cpack from the two MinGW builds; what each holds, that its programs are
# stripped and small, and, under wine64, that the win64 tabrix.exe reports the
# sample as the Linux program does and expands wildcards itself, as Windows
# tools do (cmd.exe passes them through). 32-bit Wine cannot run here, so the
# win32 zip's programs are checked as files only.
#   tests/packaging/windows_zip_test.sh WIN32_BUILD WIN64_BUILD LINUX_BUILD SAMPLE
set -u
[ $# -eq 4 ] || { echo "usage: $0 WIN32_BUILD WIN64_BUILD LINUX_BUILD SAMPLE" >&2; exit 2; }
win32=$(cd "$1" && pwd) || exit 2
win64=$(cd "$2" && pwd) || exit 2
linux=$(cd "$3" && pwd) || exit 2
sample=$(cd "$(dirname "$4")" && pwd)/$(basename "$4")
source_dir=$(cd "$(dirname "$0")/../.." && pwd)
# bytes: tabrix.exe stays under 2.3 MB (2 MB before batches, the thread pool and the hashes
# part; the i686 program is 2.09 MB with them)
readonly size_limit=2300000
failed=0
fail() { echo "FAIL: $*"; failed=$((failed + 1)); }
scratch=$(mktemp -d)
WINESERVER=$(command -v wineserver || echo /usr/lib/wine/wineserver)
cleanup() {
    [ -n "${WINEPREFIX:-}" ] && timeout 20 "$WINESERVER" -k 2>/dev/null
    rm -rf "$scratch"
}
trap cleanup EXIT

version=$("$linux/tabrix" --version | sed 's/^tabrix //')
extra=()
[ -f "$source_dir/LICENSE" ] && extra=(LICENSE)

# pack BUILD NAME FILE...: the zip cpack makes of BUILD holds exactly FILEs in
# one folder named after it; unpacked into $scratch/NAME.
pack() {
    local build=$1 name=$2 zip folder listed expected file
    shift 2
    rm -f "$build"/packages/tabrix-*.zip
    cpack --config "$build/CPackConfig.cmake" -G ZIP -B "$build/packages" >"$build/cpack-zip.log" 2>&1 ||
        { cat "$build/cpack-zip.log"; fail "cpack -G ZIP in $build"; return 1; }
    folder=tabrix-$version-$name
    zip=$build/packages/$folder.zip
    [ -f "$zip" ] || { fail "no $folder.zip: $(ls "$build/packages")"; return 1; }
    echo "$folder.zip: $(stat -c %s "$zip") bytes"
    listed=$(cmake -E tar tf "$zip" | grep -v '/$' | sort)
    expected=$(for file in "$@" "${extra[@]}"; do echo "$folder/$file"; done | sort)
    [ "$listed" = "$expected" ] || fail "$folder.zip holds:"$'\n'"$listed"$'\n'"not:"$'\n'"$expected"
    mkdir -p "$scratch/$name"
    (cd "$scratch/$name" && cmake -E tar xf "$zip") || { fail "cannot unpack $zip"; return 1; }
    mv "$scratch/$name/$folder"/* "$scratch/$name/"
}

# check_program FILE FORMAT SUBSYSTEM: the PE format, the subsystem, no
# symbols or debug sections left, and the size.
check_program() {
    local file=$1 format=$2 subsystem=$3 size
    [ -f "$file" ] || { fail "missing $file"; return; }
    size=$(stat -c %s "$file")
    echo "  $(basename "$(dirname "$file")")/$(basename "$file"): $size bytes"
    objdump -f "$file" | grep -q "file format $format" || fail "$file is not $format"
    objdump -p "$file" | grep -qE "^Subsystem[[:space:]]+0+$subsystem" || fail "$file: not subsystem $subsystem"
    objdump -h "$file" | grep -q '\.debug' && fail "$file keeps debug sections"
    objdump -t "$file" 2>&1 | grep -q '\[ *[0-9]*\](sec' && fail "$file keeps its symbol table"
    return 0
}

pack "$win32" win32 tabrix.exe Tabrix.exe README.md report.schema.json REPORT_FORMAT.md &&
    check_program "$scratch/win32/tabrix.exe" pei-i386 3 &&
    check_program "$scratch/win32/Tabrix.exe" pei-i386 2
pack "$win64" win64 tabrix.exe README.md report.schema.json REPORT_FORMAT.md &&
    check_program "$scratch/win64/tabrix.exe" pei-x86-64 3
for exe in "$scratch"/win*/tabrix.exe; do
    [ -f "$exe" ] && [ "$(stat -c %s "$exe")" -ge $size_limit ] && fail "$exe is $(stat -c %s "$exe") bytes, not under $size_limit"
done

# The win64 zip's tabrix.exe under Wine.
WINE=$(command -v wine64 || echo /usr/lib/wine/wine64)
exe=$scratch/win64/tabrix.exe
if [ ! -f "$exe" ]; then
    fail "no win64 tabrix.exe to run"
elif ! [ -x "$WINE" ]; then
    fail "no wine64"
else
    export WINEPREFIX=$scratch/wineprefix WINEDEBUG=-all
    timeout 300 "$WINE" wineboot --init >"$scratch/wineboot.log" 2>&1 || fail "wineboot: $(cat "$scratch/wineboot.log")"
    work=$scratch/work
    mkdir -p "$work/images/sub" "$work/out"
    cd "$work" || exit 1
    # run ARGS...: tabrix.exe in the work folder; stdout to out.txt, stderr
    # (CRLF in text mode) to err.txt, status returned.
    run() { timeout 120 "$WINE" "$exe" "$@" >"$work/out.txt" 2>"$work/err.raw"; local status=$?; tr -d '\r' <"$work/err.raw" >"$work/err.txt"; return $status; }

    run --version
    [ "$(tr -d '\r' <out.txt)" = "tabrix $version" ] || fail "tabrix.exe --version says '$(cat out.txt)', not 'tabrix $version'"
    cp "$sample" sample.dll
    # Byte for byte, but for the JSON document's "file", a full Windows path, and the fuzzy
    # hash, which the Windows builds leave out (no libfuzzy) and say so in ssdeep_absent.
    no_file() { sed -e 's/"file":"[^"]*"/"file":""/' -e 's/"ssdeep\(_absent\)\{0,1\}":"[^"]*"/"ssdeep":""/' "$@"; }
    for options in "" "--format json -s full"; do
        # shellcheck disable=SC2086
        run $options -o - sample.dll || fail "tabrix.exe $options sample.dll: status $?: $(cat err.txt)"
        # shellcheck disable=SC2086
        cmp -s <(no_file out.txt) <("$linux/tabrix" $options -o - sample.dll | no_file) ||
            fail "tabrix.exe's report ($options) of the sample differs from the Linux program's"
    done

    # A folder of images, names in mixed case, and what is not an image.
    for name in a.dll B.dll c.dll d.exe sub/e.dll; do cp "$sample" "images/$name"; done
    echo "not an image" >images/notes.txt
    # The images reported, in order, as the JSON documents name them: by
    # their full Windows paths, without the work folder's.
    here="Z:$(pwd | tr / '\\')\\"
    files() { grep -o '"file":"[^"]*"' out.txt | sed 's/"file":"//; s/"$//; s/\\\\/\\/g' | while read -r name; do echo "${name#"$here"}"; done | tr '\n' ' ' | sed 's/ $//'; }

    run -d out 'images\*.dll' || fail "*.dll: status $?: $(cat err.txt)"
    [ "$(cd out && ls | LC_ALL=C sort | tr "\n" " ")" = "B.txt a.txt c.txt " ] || fail "images\\*.dll wrote: $(cd out && ls | tr '\n' ' ')"
    run --format json -o - 'images\?.DLL' 'images\d.*' || fail "?.DLL d.*: status $?: $(cat err.txt)"
    [ "$(files)" = 'images\a.dll images\B.dll images\c.dll images\d.exe' ] ||
        fail "images\\?.DLL images\\d.* gave, in this order: $(files)"
    # A full path; "Z:" alone is drive Z's current folder, and stays so.
    run --format json -o - "${here}images\\sub\\*" 'Z:images\c*' || fail "full and drive paths: status $?: $(cat err.txt)"
    [ "$(files)" = 'images\sub\e.dll images\c.dll' ] || fail "a full path and a drive-relative one gave: $(files)"

    run --format json -o - 'images\*.xyz' 'images\a.dll'
    status=$?
    [ $status -eq 2 ] || fail "a pattern matching nothing: status $status, not 2"
    [ "$(cat err.txt)" = 'tabrix: images\*.xyz: no file matches this pattern' ] || fail "a pattern matching nothing says: $(cat err.txt)"
    [ "$(files)" = 'images\a.dll' ] || fail "beside a pattern matching nothing, the other image is not reported: $(files)"
    run -o - 'imag*\a.dll'
    status=$?
    [ $status -eq 2 ] && grep -q 'imag\*\\a.dll: wildcards are taken in the file name only' err.txt ||
        fail "a wildcard in a folder name: status $status, $(cat err.txt)"
    cd "$source_dir" || exit 1
fi

echo "Windows zips: $failed failed"
[ "$failed" -eq 0 ]
