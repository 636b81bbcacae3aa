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
  lv2-dev liblilv-dev lilv-utils serdi sordi jalv jackd2 liblilv-0-0:i386
  ardour
  dpf-source
  libgl-dev libx11-dev libxext-dev libxcursor-dev libxrandr-dev libgl1-mesa-dri zlib1g-dev
  xvfb xdotool
  libgl1:i386 libglx-mesa0:i386 libgl1-mesa-dri:i386
  libgl-dev:i386 libx11-dev:i386 libxext-dev:i386 libxcursor-dev:i386 libxrandr-dev:i386 liblilv-dev:i386
  libxcomposite1:i386 libxrandr2:i386 libxi6:i386 libxcursor1:i386 libxinerama1:i386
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

# Debian's i386 lv2apply, to load the i386 plug-in: the package itself would
# replace the amd64 tools, so it is unpacked beside them instead (its
# libraries are installed above).
i386_lilv=/opt/orvo-i386/lilv-utils
want=$(apt-cache show --no-all-versions lilv-utils:i386 | sed -n 's/^Version: //p')
if [ ! -x "$i386_lilv/usr/bin/lv2apply" ] || [ "$(cat "$i386_lilv/.deb-version" 2>/dev/null)" != "$want" ]; then
  echo "setup: unpacking lilv-utils:i386 $want into $i386_lilv"
  download=$(mktemp -d)
  chown _apt "$download" 2>/dev/null || true
  (cd "$download" && apt-get download -qq "lilv-utils:i386=$want")
  $sudo rm -rf "$i386_lilv.new"
  $sudo mkdir -p "$i386_lilv.new"
  $sudo dpkg-deb -x "$download"/lilv-utils_*_i386.deb "$i386_lilv.new"
  echo "$want" | $sudo tee "$i386_lilv.new/.deb-version" > /dev/null
  $sudo rm -rf "$i386_lilv"
  $sudo mv "$i386_lilv.new" "$i386_lilv"
  rm -rf "$download"
fi
