#!/usr/bin/env bash
# End-to-end test of the dialog program: starts the x86_64 Tabrix.exe under
# wine64 on a virtual X server and drives it through its real controls with
# dialog_driver.exe, as a person would use it. Reports written by the dialog
# are compared byte for byte with the command-line tool's on the same image.
#
#   tests/dialog/run_dialog_test.sh WINDOWS_BUILD_DIR LINUX_BUILD_DIR
#
# WINDOWS_BUILD_DIR is an x86_64 MinGW build (app/Tabrix.exe); LINUX_BUILD_DIR
# holds the Linux `tabrix`. Screenshots go to WINDOWS_BUILD_DIR/dialog-test/.
# Ends with "dialog: N passed, M failed"; exits non-zero on any failure.
set -u

if [ $# -ne 2 ]; then
    echo "usage: $0 WINDOWS_BUILD_DIR LINUX_BUILD_DIR" >&2
    exit 2
fi

SOURCE_DIR=$(cd "$(dirname "$0")" && pwd)
WIN_BUILD=$(cd "$1" 2>/dev/null && pwd) || { echo "dialog: no folder $1" >&2; exit 2; }
LINUX_BUILD=$(cd "$2" 2>/dev/null && pwd) || { echo "dialog: no folder $2" >&2; exit 2; }
TABRIX_EXE=$WIN_BUILD/app/Tabrix.exe
CLI=$LINUX_BUILD/tabrix
SAMPLE=$SOURCE_DIR/../../samples/sample.dll

WINE=$(command -v wine64 || echo /usr/lib/wine/wine64)
WINESERVER=$(command -v wineserver || echo /usr/lib/wine/wineserver)
for needed in "$TABRIX_EXE" "$CLI" "$SAMPLE" "$WINE" "$WINESERVER"; do
    [ -e "$needed" ] || { echo "dialog: missing $needed" >&2; exit 2; }
done
for tool in Xvfb import x86_64-w64-mingw32-g++ x86_64-w64-mingw32-windres timeout cmp; do
    command -v "$tool" >/dev/null || { echo "dialog: missing the tool $tool" >&2; exit 2; }
done

OUT=$WIN_BUILD/dialog-test
WORK=$OUT/work
rm -rf "$OUT"
mkdir -p "$WORK"

PASSED=0
FAILED=0
pass() { PASSED=$((PASSED + 1)); echo "PASS: $1"; }
fail() { FAILED=$((FAILED + 1)); echo "FAIL: $1"; }
check() {  # check NAME COMMAND...: passes when the command succeeds
    local name=$1
    shift
    if "$@"; then pass "$name"; else fail "$name"; fi
}

XVFB_PID=
TABRIX_PID=
cleanup() {
    [ -n "$TABRIX_PID" ] && kill "$TABRIX_PID" 2>/dev/null
    # Ends the Wine processes of this test's own prefix only.
    [ -n "${WINEPREFIX:-}" ] && timeout 20 "$WINESERVER" -k 2>/dev/null
    # A prefix takes much room and is made anew on every run.
    [ -n "${WINEPREFIX:-}" ] && rm -rf "$WINEPREFIX"
    [ -n "$XVFB_PID" ] && kill "$XVFB_PID" 2>/dev/null
    wait 2>/dev/null
}
trap cleanup EXIT

finish() {
    echo "dialog: $PASSED passed, $FAILED failed"
    [ "$FAILED" -eq 0 ]
    exit $?
}

# A step the rest depends on: stop at once when it fails.
require() {
    local name=$1
    shift
    if "$@"; then pass "$name"; else fail "$name"; echo "dialog: cannot go on after this failure" >&2; finish; fi
}

# --- The driver, built from source for the same Wine as the program ----------
# It carries the programs' manifest, so that its 8-bit calls speak UTF-8 too
# and a file name outside ASCII reaches the dialog as typed.
DRIVER=$OUT/dialog_driver.exe
build_driver() {
    x86_64-w64-mingw32-windres -I "$WIN_BUILD/generated" "$SOURCE_DIR/../../platform/manifest.rc" \
        -O coff -o "$OUT/driver_manifest.o" &&
        x86_64-w64-mingw32-g++ -std=c++20 -O1 -Wall -Wextra -Werror -static -I "$SOURCE_DIR/../.." \
            -o "$DRIVER" "$SOURCE_DIR/dialog_driver.cpp" "$OUT/driver_manifest.o" -luser32
}
require "driver builds" build_driver

# --- A virtual X server on a free display -------------------------------------
start_xvfb() {
    local n
    for n in $(seq 91 160); do
        [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
        Xvfb ":$n" -screen 0 800x600x24 -nolisten tcp >"$OUT/xvfb.log" 2>&1 &
        XVFB_PID=$!
        for _ in $(seq 100); do
            [ -e "/tmp/.X11-unix/X$n" ] && { export DISPLAY=":$n"; return 0; }
            kill -0 "$XVFB_PID" 2>/dev/null || break
            sleep 0.1
        done
        kill "$XVFB_PID" 2>/dev/null
        XVFB_PID=
    done
    return 1
}
require "virtual X server starts" start_xvfb

# --- A fresh Wine prefix --------------------------------------------------------
export WINEPREFIX=$OUT/wineprefix
export WINEDEBUG=-all
# Wine reads the Linux side's file names and arguments as UTF-8.
export LC_ALL=C.UTF-8
# No offer to install the .NET and HTML runtimes: nothing here uses them.
export WINEDLLOVERRIDES="mscoree=;mshtml="
export DIALOG_DRIVER_WAIT_MS=20000

make_prefix() {
    timeout 240 "$WINE" wineboot --init >"$OUT/wineboot.log" 2>&1 || return 1
    timeout 120 "$WINESERVER" -w || return 1
    # One virtual desktop: Wine draws the window frames, and screenshots show
    # the dialogs as they appear on Windows.
    printf 'REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Wine\\Explorer]\r\n"Desktop"="Default"\r\n\r\n[HKEY_CURRENT_USER\\Software\\Wine\\Explorer\\Desktops]\r\n"Default"="800x600"\r\n' \
        >"$OUT/desktop.reg"
    timeout 60 "$WINE" regedit /S "$(windows_path "$OUT/desktop.reg")" >>"$OUT/wineboot.log" 2>&1 || return 1
    # The setting takes hold when the prefix's processes start anew.
    timeout 120 "$WINESERVER" -w
}

windows_path() {  # Wine's Z: drive is the Linux root
    local path=${1//\//\\}
    printf 'Z:%s' "$path"
}

echo "dialog: preparing a Wine prefix (the first start takes a while)"
require "Wine prefix is created" make_prefix

# --- Helpers around the driver --------------------------------------------------
# The whole test stays well within five minutes, whatever hangs.
DEADLINE=$((SECONDS + 270))

driver() {
    local said status
    if [ "$SECONDS" -ge "$DEADLINE" ]; then
        echo "  out of time: the test has run too long" >&2
        return 1
    fi
    if [ -n "$TABRIX_PID" ] && ! kill -0 "$TABRIX_PID" 2>/dev/null; then
        echo "  Tabrix.exe is no longer running" >&2
        return 1
    fi
    echo "== $*" >>"$OUT/driver.log"
    said=$(timeout 60 "$WINE" "$DRIVER" "$@" 2>>"$OUT/driver.log")
    status=$?
    [ -n "$said" ] && printf '%s\n' "${said//$'\r'/}"
    return $status
}

STATE=
read_state() {
    STATE=$(driver state) || { STATE=; return 1; }
}
state_is() {  # state_is KEY VALUE
    grep -qxF "$1=$2" <<<"$STATE"
}
fields_are() {  # fields_are INPUT OUTPUT
    read_state && state_is input "$1" && state_is output "$2" || {
        echo "  the fields show: $(tr '\n' ' ' <<<"$STATE")"
        return 1
    }
}

quietly() {
    "$@" >/dev/null
}

screenshot() {
    timeout 30 import -window root "$OUT/$1" 2>>"$OUT/screenshot.log" && test -s "$OUT/$1"
}

# The CLI's section names for a box pattern in the driver's box order.
sections_for() {
    local names=(info dos file optional sections imports exports) list= i
    for i in 0 1 2 3 4 5 6; do
        [ "${1:i:1}" = 1 ] && list+="${list:+,}${names[i]}"
    done
    printf '%s' "$list"
}

# Banner titles that the report holds, in report order.
banners_of() {
    grep -aoE '^ +(FILE INFORMATION|DOS HEADER|FILE HEADER|OPTIONAL HEADER|SECTION HEADER|EXPORT TABLE|IMPORT TABLE)'$'\r''$' "$1" |
        sed -E 's/^ +//; s/\r$//' | paste -sd, -
}

same_as_cli() {  # same_as_cli REPORT IMAGE BOXES
    local expected=$OUT/expected-$(basename "$1")
    "$CLI" -s "$(sections_for "$3")" -o - "$2" >"$expected" || { echo "  the command-line tool failed"; return 1; }
    cmp "$expected" "$1" || { echo "  $1 differs from tabrix -s $(sections_for "$3")"; return 1; }
}

files_in_work() {
    (cd "$WORK" && find . -type f | sort)
}

# --- The images ---------------------------------------------------------------
cp "$SAMPLE" "$WORK/sample.dll"
mkdir -p "$WORK/reports" "$WORK/lib.v2"
cp "$SAMPLE" "$WORK/lib.v2/image"  # no extension, in a folder whose name has a '.'
cp "$SAMPLE" "$WORK/trap.txt"       # an image whose report would be written over it
printf 'short' >"$WORK/short.bin"  # too short to load
printf 'keep me\r\n' >"$WORK/short.txt"
SAMPLE_WIN=$(windows_path "$WORK/sample.dll")
REPORT=$WORK/sample.txt
REPORT_WIN=$(windows_path "$REPORT")

# --- The scenario -------------------------------------------------------------
(cd "$WORK" && exec timeout 240 "$WINE" "$TABRIX_EXE" >"$OUT/tabrix.log" 2>&1) &
TABRIX_PID=$!
# The first start in a new prefix also starts its desktop: allow it longer.
wait_for_main() {
    DIALOG_DRIVER_WAIT_MS=60000 driver wait-main
}
require "main dialog opens" wait_for_main

read_state
check "caption is \"Tabrix\"" state_is caption Tabrix
check "both path fields start empty" fields_are "" ""
check "all seven boxes start ticked" state_is checks 1111111
check "screenshot of the opened dialog" screenshot main-dialog-start.png

BEFORE=$(files_in_work)
check "Start before any input runs without a message" driver start
check "Start before any input writes nothing" test "$(files_in_work)" = "$BEFORE"

check "Browse input picks the sample" driver browse input "$SAMPLE_WIN"
check "fields show the input and the derived .txt path" fields_are "$SAMPLE_WIN" "$REPORT_WIN"

check "Cancel in a second input Browse" driver browse-cancel input
check "cancelled input Browse leaves both fields" fields_are "$SAMPLE_WIN" "$REPORT_WIN"
check "Cancel in an output Browse" driver browse-cancel output
check "cancelled output Browse leaves both fields" fields_are "$SAMPLE_WIN" "$REPORT_WIN"

BOXES=1010101
check "unticking boxes" quietly driver set-checks "$BOXES"
read_state
check "boxes show the chosen pattern" state_is checks "$BOXES"
check "screenshot of the filled-in dialog" screenshot main-dialog.png
check "Start writes the report" driver start
check "report is beside the image" test -f "$REPORT"
check "report holds exactly the chosen sections" \
    test "$(banners_of "$REPORT")" = "FILE INFORMATION,FILE HEADER,SECTION HEADER,EXPORT TABLE"
check "report equals tabrix -s output byte for byte" same_as_cli "$REPORT" "$WORK/sample.dll" "$BOXES"

rm -f "$REPORT"
check "second Start runs again" driver start
check "second Start writes the same report" same_as_cli "$REPORT" "$WORK/sample.dll" "$BOXES"

OTHER=$WORK/reports/other.txt
rm -f "$REPORT"
check "Browse output picks a new file" driver browse output "$(windows_path "$OTHER")"
check "output field shows the chosen file, input unchanged" fields_are "$SAMPLE_WIN" "$(windows_path "$OTHER")"
BOXES=1111111
check "ticking all boxes" quietly driver set-checks "$BOXES"
check "Start writes to the chosen output" driver start
check "chosen output equals tabrix output" same_as_cli "$OTHER" "$WORK/sample.dll" "$BOXES"
check "no report beside the image this time" test ! -e "$REPORT"

IMAGE=$WORK/lib.v2/image
check "Browse input afterwards" driver browse input "$(windows_path "$IMAGE")"
check "input replaces the chosen output (a '.' in a folder does not count)" \
    fields_are "$(windows_path "$IMAGE")" "$(windows_path "$IMAGE.txt")"
check "Start writes that report" driver start
check "its report equals tabrix output" same_as_cli "$IMAGE.txt" "$IMAGE" "$BOXES"

# A name outside ASCII: the programs' manifest makes their 8-bit calls UTF-8.
# An old report stands at the output path; the new one replaces it whole.
WIDE=$WORK/образ.dll
cp "$SAMPLE" "$WIDE"
printf 'old report\r\n' >"$WORK/образ.txt"
check "Browse input picks an image whose name is outside ASCII" driver browse input "$(windows_path "$WIDE")"
check "its output path is derived from that name" fields_are "$(windows_path "$WIDE")" "$(windows_path "$WORK/образ.txt")"
BEFORE=$(files_in_work)
check "Start writes its report" driver start
check "the report replaced the old one beside the image" same_as_cli "$WORK/образ.txt" "$WIDE" "$BOXES"
check "no temporary file is left behind" test "$(files_in_work)" = "$BEFORE"

TRAP=$WORK/trap.txt
check "Browse input picks an image named .txt" driver browse input "$(windows_path "$TRAP")"
check "its output path names the image itself" fields_are "$(windows_path "$TRAP")" "$(windows_path "$TRAP")"
BOX_TEXT=$(driver start-expect-box)
check "Start shows a message box instead of writing over the image" test -n "$BOX_TEXT"
check "the message says the output is the input image" grep -q "input image itself" <<<"$BOX_TEXT"
check "the image is untouched" cmp -s "$TRAP" "$SAMPLE"

check "Browse input picks a file too short to load" driver browse input "$(windows_path "$WORK/short.bin")"
BEFORE=$(files_in_work)
check "Start on it stays silent" driver start
check "a failed load writes nothing" test "$(files_in_work)" = "$BEFORE"
check "a failed load keeps the file at the output path" grep -q "keep me" "$WORK/short.txt"

check "system menu opens" driver sysmenu-open
check "screenshot of the system menu" screenshot system-menu.png
check "its last item is chosen" driver sysmenu-last
ABOUT=$(driver about-show)
check "About box opens from the system menu" test -n "$ABOUT"
check "About box says \"Tabrix Version 1.0\"" grep -qxF "text=Tabrix Version 1.0" <<<"$ABOUT"
check "screenshot of the About box" screenshot about-box.png
check "About box's OK closes it" driver about-ok
check "the About command with the low four bits set opens the About box too" quietly driver about-open 0x0013
check "its OK closes it" driver about-ok
read_state
check "main dialog is still there after About" state_is caption Tabrix

check "Esc ends the dialog" driver escape
ended() {
    for _ in $(seq 100); do
        kill -0 "$TABRIX_PID" 2>/dev/null || { wait "$TABRIX_PID"; TABRIX_PID=; return 0; }
        sleep 0.1
    done
    return 1
}
check "the program ends with its dialog" ended

# --- The Windows command line: one rule for path separators ------------------
# A path written with '/' is made canonical before the run, so the report
# names the file's base name and goes beside the image, as with '\'.
mkdir -p "$WORK/slash"
cp "$SAMPLE" "$WORK/slash/a.dll"
SLASHED="Z:$WORK/slash/a.dll"
slashed_path_run() {
    (cd "$WORK" && timeout 60 "$WINE" "$WIN_BUILD/tabrix.exe" "$SLASHED" >"$OUT/tabrix-cli.log" 2>&1)
}
check "tabrix.exe takes a path written with '/'" slashed_path_run
check "its report is beside the image, the same as the Linux tool's" same_as_cli "$WORK/slash/a.txt" "$WORK/slash/a.dll" 1111111

# --- The Windows command line: where reports may not go -----------------------
# Standard output opened on the image is known by its file id, a device is no
# file, and a name outside ASCII travels in UTF-8 to a report beside it.
cp "$SAMPLE" "$WORK/slash/onto.dll"
onto_image_refused() {
    (cd "$WORK" && timeout 60 "$WINE" "$WIN_BUILD/tabrix.exe" slash/onto.dll -o - 1<>slash/onto.dll \
        2>"$OUT/tabrix-onto.log")
    [ $? -eq 1 ] && grep -q "standard output is the image" "$OUT/tabrix-onto.log" && cmp -s "$WORK/slash/onto.dll" "$SAMPLE"
}
check "tabrix.exe refuses standard output that is the image, which stays whole" onto_image_refused
device_refused() {
    (cd "$WORK" && timeout 60 "$WINE" "$WIN_BUILD/tabrix.exe" slash/onto.dll -o NUL 2>"$OUT/tabrix-nul.log")
    [ $? -eq 3 ] && grep -q "NUL: is a device, not a regular file" "$OUT/tabrix-nul.log"
}
check "tabrix.exe refuses a device as output" device_refused
cp "$SAMPLE" "$WORK/slash/образ.exe"
wide_name_run() {
    (cd "$WORK" && timeout 60 "$WINE" "$WIN_BUILD/tabrix.exe" -d slash "Z:$WORK/slash/образ.exe" \
        >"$OUT/tabrix-wide.log" 2>&1)
}
check "tabrix.exe reads and writes a name outside ASCII" wide_name_run
check "that report equals the Linux tool's" same_as_cli "$WORK/slash/образ.txt" "$WORK/slash/образ.exe" 1111111

echo "dialog: screenshots in $OUT"
finish
