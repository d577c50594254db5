#!/usr/bin/env bash
# The version a build reports (cmake/version_text.cmake): the project's
# version with the checkout's git description, a valid Debian version above
# the plain one; the plain version for a tree without .git, also one unpacked
# inside another repository; and files rewritten only when their text changes.
#   tests/packaging/version_text_test.sh SOURCE_DIR VERSION
set -u
[ $# -eq 2 ] || { echo "usage: $0 SOURCE_DIR VERSION" >&2; exit 2; }
source_dir=$1
version=$2
script=$source_dir/cmake/version_text.cmake
failed=0
fail() { echo "FAIL: $*"; failed=$((failed + 1)); }
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

version_of() {  # version_of TREE: the version a build of TREE reports
    mkdir -p "$scratch/out"
    cmake -DSOURCE_DIR="$1" -DVERSION="$version" -DOUTPUT_DIR="$scratch/out" -P "$script" || return 1
    sed -n 's/^#define TABRIX_VERSION_FULL "\(.*\)"$/\1/p' "$scratch/out/tabrix_version_full.h"
}

if git -C "$source_dir" rev-parse --show-toplevel >/dev/null 2>&1; then
    full=$(version_of "$source_dir")
    [[ $full == "$version+"* ]] || fail "a checkout reports '$full', not $version with its description"
    dpkg --compare-versions "$full" gt "$version" 2>/dev/null || fail "'$full' is no Debian version above $version"
    commit=$(git -C "$source_dir" rev-parse --short=7 HEAD)
    [[ $full == *"$(cut -c1-7 <<<"$commit")"* ]] || fail "'$full' does not name the commit $commit"
    grep -qx "set(TABRIX_VERSION_FULL \"$full\")" "$scratch/out/tabrix_version_full.cmake" ||
        fail "CPack's version file does not say $full"
    before=$(stat -c %y "$scratch/out/tabrix_version_full.h")
    sleep 0.01
    version_of "$source_dir" >/dev/null
    [ "$(stat -c %y "$scratch/out/tabrix_version_full.h")" = "$before" ] || fail "an unchanged version rewrote its header"
else
    echo "note: $source_dir is no git checkout; only the unpacked trees are tried"
fi

mkdir -p "$scratch/tarball"
[ "$(version_of "$scratch/tarball")" = "$version" ] || fail "a tree without .git reports '$(version_of "$scratch/tarball")'"
git init -q "$scratch/repository" &&
    git -C "$scratch/repository" -c user.name=test -c user.email=test@localhost commit -q --allow-empty -m first &&
    mkdir -p "$scratch/repository/unpacked" ||
    fail "cannot make a scratch repository"
inside=$(version_of "$scratch/repository/unpacked")
[ "$inside" = "$version" ] || fail "a tree unpacked inside another repository reports '$inside'"

echo "version text: $failed failed"
[ "$failed" -eq 0 ]
