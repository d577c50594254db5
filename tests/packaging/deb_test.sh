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

dpkg -x "$deb" "$root" || { echo "FAIL: dpkg -x"; exit 1; }
for file in usr/bin/tabrix usr/share/man/man1/tabrix.1 usr/share/bash-completion/completions/tabrix \
    usr/share/doc/tabrix/README.md usr/share/doc/tabrix/report.schema.json usr/share/doc/tabrix/REPORT_FORMAT.md; do
    [ -f "$root/$file" ] || fail "not in the package: /$file"
done

# Every program and library in it stripped; the dependencies none when all
# are linked statically, else libc6 at least, as dpkg-shlibdeps found them.
dynamic=0
while IFS= read -r -d '' file; do
    head -c 4 "$file" | grep -q $'^\x7fELF' || continue
    readelf -S "$file" | grep -qE '\.(symtab|debug_info)' && fail "${file#"$root"} is not stripped"
    readelf -d "$file" 2>/dev/null | grep -q '(NEEDED)' && dynamic=$((dynamic + 1))
done < <(find "$root" -type f -print0)
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: ${depends:-(none)}; $dynamic of the package's programs and libraries are linked dynamically"
if [ "$dynamic" -gt 0 ]; then
    [[ $depends == *libc6* ]] || fail "the package holds dynamically linked files but does not depend on libc6"
else
    [ -z "$depends" ] || fail "a package of static programs depends on $depends"
fi
cmp -s <("$root/usr/bin/tabrix" -o - "$sample") <("$build/tabrix" -o - "$sample") ||
    fail "the packaged program's report of the sample differs from the built one's"
[ "$("$root/usr/bin/tabrix" --version)" = "tabrix $version" ] || fail "the packaged program says $("$root/usr/bin/tabrix" --version)"

echo "Debian package: $failed failed"
[ "$failed" -eq 0 ]
