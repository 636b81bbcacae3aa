#!/usr/bin/env bash
# Installs everything the build and the tests need on a Debian 12 machine.
# Safe to run again: it installs only what is missing.
set -euo pipefail

# The 32-bit compilers by version: the unversioned multilib packages
# conflict with every cross compiler, the versioned ones do not.
packages=(
  cmake make g++ g++-12-multilib binutils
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
  g++-aarch64-linux-gnu binutils-aarch64-linux-gnu qemu-user
  libc6:arm64 libstdc++6:arm64 liblilv-dev:arm64 libsndfile1-dev:arm64 libcairo2-dev:arm64
  libbenchmark-dev:arm64
)

if [ "$(id -u)" -ne 0 ]; then sudo=sudo; else sudo=; fi
export DEBIAN_FRONTEND=noninteractive

for arch in i386 arm64; do
  if ! dpkg --print-foreign-architectures | grep -qx $arch; then
    $sudo dpkg --add-architecture $arch
  fi
done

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

# Debian's i386 and arm64 lv2apply, to load the i386 and ARM plug-ins: the
# packages themselves would replace the amd64 tools, so each is unpacked
# beside them instead (their libraries are installed above). The arm64 one
# runs under qemu-user.
unpack_lilv_utils() {  # architecture
  local arch=$1 dir=/opt/orvo-$1/lilv-utils want download
  want=$(apt-cache show --no-all-versions "lilv-utils:$arch" | sed -n 's/^Version: //p')
  if [ ! -x "$dir/usr/bin/lv2apply" ] || [ "$(cat "$dir/.deb-version" 2>/dev/null)" != "$want" ]; then
    echo "setup: unpacking lilv-utils:$arch $want into $dir"
    download=$(mktemp -d)
    chown _apt "$download" 2>/dev/null || true
    (cd "$download" && apt-get download -qq "lilv-utils:$arch=$want")
    $sudo rm -rf "$dir.new"
    $sudo mkdir -p "$dir.new"
    $sudo dpkg-deb -x "$download"/lilv-utils_*_"$arch".deb "$dir.new"
    echo "$want" | $sudo tee "$dir.new/.deb-version" > /dev/null
    $sudo rm -rf "$dir"
    $sudo mv "$dir.new" "$dir"
    rm -rf "$download"
  fi
}
unpack_lilv_utils i386
unpack_lilv_utils arm64
