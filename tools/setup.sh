#!/usr/bin/env bash
# Installs everything the build and the tests need on a Debian 12 machine.
# Safe to run again: it installs only what is missing.
set -euo pipefail

packages=(
  cmake make g++ g++-multilib binutils
  g++-mingw-w64-i686-win32 gcc-mingw-w64-i686-win32 binutils-mingw-w64-i686
  g++-mingw-w64-i686-posix gcc-mingw-w64-i686-posix
  g++-mingw-w64-x86-64-win32 gcc-mingw-w64-x86-64-win32 binutils-mingw-w64-x86-64
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix
  googletest libbenchmark-dev:i386 valgrind libc6-dbg:i386
  clang libclang-rt-14-dev
  pkgconf libsndfile1-dev:i386 libcairo2-dev:i386 libtomlplusplus-dev:i386
  libbenchmark-dev libsndfile1-dev libcairo2-dev libtomlplusplus-dev
  wine wine32:i386 wine64
  lv2-dev liblilv-dev lilv-utils serdi sordi jalv jackd2
)

if [ "$(id -u)" -ne 0 ]; then sudo=sudo; else sudo=; fi
export DEBIAN_FRONTEND=noninteractive

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  $sudo dpkg --add-architecture i386
  updated=no
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  # The plug-in tests run JACK unprivileged, without real-time limits.
  echo "jackd2 jackd/tweak_rt_limits boolean false" | $sudo debconf-set-selections
  echo "setup: installing ${missing[*]}"
  $sudo apt-get update -qq
  $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
