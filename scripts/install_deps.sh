#!/usr/bin/env bash
# Installs the Debian packages a job needs, when any is missing.
#   scripts/install_deps.sh run    what building and running tabrix needs
#   scripts/install_deps.sh test   everything the whole test suite needs
set -euo pipefail

# rapidjson-dev: the streaming writer of the JSON report (header-only); libssl-dev:
# OpenSSL's libcrypto, whose EVP digests give every hash the reports carry and
# which decodes and checks Authenticode signatures; libfuzzy-dev: the fuzzy hash
# (ssdeep) of the hashes part.
packages=(cmake ninja-build g++ rapidjson-dev libssl-dev libfuzzy-dev)
if [ "${1:-run}" = test ]; then
  # python3-jsonschema and jq: the JSON report's schema check and README's jq example;
  # binutils: objdump, which the PE32+ cross-check compares against; strace: the mode a
  # temporary report file is created with; openssl and osslsigncode: the test CA and the
  # signed test images, and the verifier the signature part is checked against.
  packages+=(clang libclang-rt-14-dev libgtest-dev libbenchmark-dev python3 python3-pefile
             python3-jsonschema jq binutils strace
             g++-mingw-w64-i686 g++-mingw-w64-x86-64 binutils-mingw-w64
             wine64 fonts-wine xvfb imagemagick
             pev openssl osslsigncode wine32:i386
             help2man man-db bash-completion dpkg-dev file git ssdeep
             pybind11-dev python3-dev python3-dask python3-distributed python3-pip python3-setuptools python3-wheel)
  # help2man writes the manual page, man-db renders it; the completion is tried with
  # and without bash-completion's helpers; dpkg-dev's dpkg-shlibdeps and
  # file let CPack work out the Debian package's dependencies; git describes the checkout.
  # pybind11-dev and python3-dev build the Python module; dask and distributed
  # run the scan's test on a local cluster; pip, setuptools and wheel install
  # the module from the checkout, offline.
  # wine32:i386 brings Wine's i386 DLLs, real PE32 images that the cross-checks
  # read (32-bit Wine itself cannot run on this machine, and need not). ssdeep,
  # osslsigncode and openssl: the hashes cross-check's peers and its signing key.
fi

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "Installing: ${missing[*]}"
if [[ " ${missing[*]}" == *":i386"* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo dpkg --add-architecture i386
fi
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
