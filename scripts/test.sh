#!/usr/bin/env bash
# Builds and runs every test: the unit, golden and corpus tests (plainly and
# under address and undefined-behaviour sanitizers), the PE32+ reading of
# Wine's and MinGW's x86_64 DLLs checked against objdump, both Windows builds with
# the resource check, the dialog test under Wine, and a bounded fuzz run;
# the loader parts (TLS, load configuration, delay-load and bound imports)
# checked against pefile; the debug entries, Rich headers and checksums
# against pefile and objdump -p; the JSON documents of the same images against pefile;
# the file-layout parts (relocations, exceptions, section names and entropy,
# overlay) of Wine's, MinGW's and the Python launchers' images against pefile
# and objdump; the COFF symbol tables of the same images against MinGW's
# objdump -t; and that each of those cross-checks fails when it compared
# nothing or a peer failed; the install into a scratch prefix, the Debian
# package, and the Windows zips with their programs run under Wine.
set -uo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
scripts/install_deps.sh test || exit 1

passed=0
failed=0
step() {
  local name="$1"
  shift
  echo "=== $name"
  if "$@"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "=== FAILED: $name"
  fi
}

jobs=$(nproc)
# Each folder is configured with every option stated, so no cache left by the
# run command or by hand changes what is built here. The tests build at
# RelWithDebInfo: optimised, with assertions' line information kept.
common=(-G Ninja -DTABRIX_WERROR=ON -DTABRIX_BUILD_TESTS=ON)
step "build" bash -c "cmake -S . -B build-test ${common[*]} -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=g++ -DTABRIX_SANITIZE=OFF >/dev/null && cmake --build build-test -j $jobs"
step "unit and corpus tests" ctest --test-dir build-test -j "$jobs" --output-on-failure
step "PE32+ images against objdump -p" python3 scripts/crosscheck_pe32_plus.py build-test/tabrix
step "resources, version and manifest parts against pefile and objdump -p" /usr/bin/python3 scripts/crosscheck_resources.py build-test/tabrix
step "loader parts against pefile" /usr/bin/python3 scripts/crosscheck_loader_parts.py build-test/tabrix build-test/tests/fuzz/write_damaged_corpus
# The system python: it has pefile.
step "debug entries, Rich headers and checksums against pefile and objdump -p" /usr/bin/python3 scripts/crosscheck_provenance.py build-test/tabrix
step "JSON documents against pefile" /usr/bin/python3 scripts/crosscheck_json_pefile.py build-test/tabrix .
step "file-layout parts against pefile and objdump" /usr/bin/python3 scripts/crosscheck_layout_parts.py build-test/tabrix
step "signature part against osslsigncode verify and openssl pkcs7" /usr/bin/python3 scripts/crosscheck_signature.py build-test/tabrix build-test/tests/make_sample_image
step "hashes against pefile, coreutils, ssdeep and osslsigncode" /usr/bin/python3 scripts/crosscheck_hashes.py build-test/tabrix
step "COFF symbol tables against x86_64-w64-mingw32-objdump -t" /usr/bin/python3 scripts/crosscheck_symbols.py build-test/tabrix
step "cross-checks fail on no images, a tabrix that loads nothing and a failing peer" /usr/bin/python3 scripts/crosscheck_selftest.py build-test/tabrix build-test/tests/fuzz/write_damaged_corpus
step "install into a scratch prefix" tests/packaging/install_test.sh build-test samples/sample.dll
step "Debian package, unpacked and run" tests/packaging/deb_test.sh build-test samples/sample.dll
# pip of Debian's python, offline, into a scratch folder: the build of setup.py
# (build-python/), then the README's one line run outside the checkout.
step "pip install of the Python module" bash -c "target=\$(mktemp -d) && trap 'rm -rf \$target' EXIT && CMAKE_BUILD_PARALLEL_LEVEL=$jobs /usr/bin/python3 -m pip install --quiet --no-build-isolation --no-index --no-deps --target \$target . && cd / && PYTHONPATH=\$target /usr/bin/python3 -c \"import tabrix; print(tabrix.report('$root/samples/sample.dll')['file_header'])\""
step "sanitizer build" bash -c "cmake -S . -B build-asan ${common[*]} -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ -DTABRIX_SANITIZE=ON >/dev/null && cmake --build build-asan -j $jobs"
step "unit and corpus tests under sanitizers" ctest --test-dir build-asan -j "$jobs" --output-on-failure
# The Windows builds are the ones the zips ship: Release, stripped when packed.
step "Windows build, i686 (shipped)" bash -c "cmake -S . -B build-win32 ${common[*]} -DCMAKE_BUILD_TYPE=Release -DTABRIX_SANITIZE=OFF -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-i686-w64-mingw32.cmake >/dev/null && cmake --build build-win32 -j $jobs"
step "resources of the shipped program" python3 tests/dialog/check_resources.py build-win32/app/Tabrix.exe build-win32/tabrix.exe
step "Windows build, x86_64 (shipped, tested under Wine)" bash -c "cmake -S . -B build-win64 ${common[*]} -DCMAKE_BUILD_TYPE=Release -DTABRIX_SANITIZE=OFF -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-x86_64-w64-mingw32.cmake >/dev/null && cmake --build build-win64 -j $jobs"
step "dialog test under Wine" tests/dialog/run_dialog_test.sh build-win64 build-test
step "Windows zips, their tabrix.exe and its wildcards under Wine" tests/packaging/windows_zip_test.sh build-win32 build-win64 build-test samples/sample.dll
step "bounded fuzz run" scripts/fuzz.sh "${TABRIX_FUZZ_SECONDS:-120}" build-fuzz

echo
echo "steps: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
