#!/usr/bin/env bash
# Installs what a fresh Debian 12 machine lacks to build, run and test Quorvan.
# Idempotent: packages already present are left alone, npm modules are only
# fetched when missing.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
  # toolchain
  build-essential cmake ninja-build pkg-config clang-format
  # libFuzzer targets (clang 19 is the first in Debian 12 whose C++23 mode has std::expected)
  clang-19 libclang-rt-19-dev
  # libraries the program links against
  libcurl4-openssl-dev libsodium-dev libbrotli-dev libarchive-dev nlohmann-json3-dev
  libidn2-dev libgtk-3-dev libwebkit2gtk-4.1-dev
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  minisign zip unzip openssl ca-certificates python3 python3-pil iproute2
  xvfb xauth x11-utils xdotool imagemagick dbus dbus-x11 at-spi2-core
  chromium curl procps util-linux iproute2
  # the window tests' helpers: a notification server on the session bus and a
  # GTK window that files are dragged out of
  python3-dbus python3-gi gir1.2-gtk-3.0
  # the Windows build: mingw-w64 (posix threads), zlib for it, the tools that
  # build the other libraries from Debian's sources (scripts/build-windows-deps.sh),
  # GoogleTest's sources, Wine to run the tests, pefile to read the program's resources
  gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix libz-mingw-w64-dev
  dpkg-dev autoconf automake libtool make googletest wine wine64 python3-pefile
  # the Windows program's icon is made from icons/*.png at build time
  icoutils
  # the Windows installers (makensis, wixl)
  nsis wixl
  # the updater's desktop proxy test reads GNOME's proxy settings through GIO
  gsettings-desktop-schemas glib-networking
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done

# Node.js may come from elsewhere with npm bundled; Debian's npm conflicts with it.
if ! command -v node >/dev/null 2>&1; then missing+=(nodejs); fi
if ! command -v npm >/dev/null 2>&1; then missing+=(npm); fi

if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get -o DPkg::Lock::Timeout=900 update -qq
  apt-get install -y -qq -o DPkg::Lock::Timeout=900 --no-install-recommends "${missing[@]}"
fi

# Page tests drive Debian's chromium through playwright-core (no browser download).
if [ -f tests/page/package.json ] && [ ! -d tests/page/node_modules/playwright-core ]; then
  (cd tests/page && npm install --no-audit --no-fund --loglevel=error)
fi
