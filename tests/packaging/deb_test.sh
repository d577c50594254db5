#!/usr/bin/env bash
# The Debian package: built by cpack from a built tree, its control fields
# (version as the program says it, dependencies as dpkg-shlibdeps computed
# them from what the program is linked against), unpacked with dpkg -x into a
# scratch root, and the unpacked program run on the sample.
#   tests/packaging/deb_test.sh BUILD_DIR SAMPLE
set -u
[ $# -eq 2 ] || { echo "usage: $0 BUILD_DIR SAMPLE" >&2; exit 2; }
build=$(cd "$1" && pwd) || exit 2
sample=$2
failed=0
fail() { echo "FAIL: $*"; failed=$((failed + 1)); }
packages=$build/packages
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

rm -f "$packages"/tabrix_*.deb
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$packages" >"$build/cpack-deb.log" 2>&1 ||
    { cat "$build/cpack-deb.log"; echo "FAIL: cpack -G DEB"; exit 1; }
debs=("$packages"/tabrix_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "FAIL: cpack made ${debs[*]}"; exit 1; }
deb=${debs[0]}
echo "$(basename "$deb"): $(stat -c %s "$deb") bytes"

version=$("$build/tabrix" --version | sed 's/^tabrix //')
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "package version $(dpkg-deb -f "$deb" Version), program $version"
[ "$(dpkg-deb -f "$deb" Package)" = tabrix ] || fail "package name $(dpkg-deb -f "$deb" Package)"
[ "$(dpkg-deb -f "$deb" Architecture)" = "$(dpkg --print-architecture)" ] || fail "architecture $(dpkg-deb -f "$deb" Architecture)"
[[ $(basename "$deb") == "tabrix_${version}_$(dpkg --print-architecture).deb" ]] || fail "file name $(basename "$deb")"

# Dependencies: none for a program linked statically, the libraries' packages
# for one linked dynamically.
depends=$(dpkg-deb -f "$deb" Depends)
needed=$(readelf -d "$build/tabrix" 2>/dev/null | grep -c '(NEEDED)')
echo "Depends: ${depends:-(none)}; the program needs $needed shared libraries"
if [ "$needed" -gt 0 ]; then
    [[ $depends == *libc6* ]] || fail "the program is linked dynamically but the package does not depend on libc6"
else
    [ -z "$depends" ] || fail "a static program's package depends on $depends"
fi

dpkg -x "$deb" "$root" || { echo "FAIL: dpkg -x"; exit 1; }
for file in usr/bin/tabrix usr/share/man/man1/tabrix.1 usr/share/bash-completion/completions/tabrix \
    usr/share/doc/tabrix/README.md usr/share/doc/tabrix/report.schema.json usr/share/doc/tabrix/REPORT_FORMAT.md; do
    [ -f "$root/$file" ] || fail "not in the package: /$file"
done
readelf -S "$root/usr/bin/tabrix" | grep -qE '\.(symtab|debug_info)' && fail "/usr/bin/tabrix is not stripped"
cmp -s <("$root/usr/bin/tabrix" -o - "$sample") <("$build/tabrix" -o - "$sample") ||
    fail "the packaged program's report of the sample differs from the built one's"
[ "$("$root/usr/bin/tabrix" --version)" = "tabrix $version" ] || fail "the packaged program says $("$root/usr/bin/tabrix" --version)"

echo "Debian package: $failed failed"
[ "$failed" -eq 0 ]
