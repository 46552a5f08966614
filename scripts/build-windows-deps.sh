#!/usr/bin/env bash
# Builds the libraries the Windows program needs and Debian has no mingw
# package of (libsodium, brotli, libarchive, libidn2), plus GoogleTest/GoogleMock
# for the Windows test programs, with the mingw-w64 cross compiler: static
# libraries only, into build/windows-deps/prefix (or $QUORVAN_WINDOWS_DEPS/prefix)
# with their pkg-config files. zlib is Debian's libz-mingw-w64-dev.
#
# The sources are Debian 12's own source packages at the versions below
# (apt-get source applies Debian's patches). Each library is built once: a
# stamp naming its version and this script's recipe revision makes later runs
# skip it. Needs root the first time (it adds the deb-src lines).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${QUORVAN_WINDOWS_DEPS:-$root/build/windows-deps}
mkdir -p "$out"
out=$(cd "$out" && pwd)
prefix=$out/prefix
host=x86_64-w64-mingw32
jobs=${QUORVAN_JOBS:-2}
toolchain=$root/cmake/toolchains/mingw-w64-x86_64.cmake
# Bump when a recipe below changes, so every library is built again.
recipe=1

# brotli: bookworm-security lists 1.0.9-2+deb12u1, but its files are not
# fetchable from our mirror; its change concerns untrusted compressed input,
# which the program never decodes (brotli only unpacks our own embedded pages).
libraries=(
  "libsodium 1.0.18-1+deb12u1"
  "brotli 1.0.9-2"
  "libarchive 3.6.2-1+deb12u5"
  "libidn2 2.3.3-1"
)

stamp() { echo "$out/stamps/$1-$2-r$recipe"; }

pending=()
for entry in "${libraries[@]}"; do
  read -r name version <<<"$entry"
  [ -e "$(stamp "$name" "$version")" ] || pending+=("$entry")
done
gtest_version=$(dpkg-query -W -f='${Version}' googletest)
[ -e "$(stamp googletest "$gtest_version")" ] || pending+=("googletest $gtest_version")

if ((${#pending[@]} == 0)); then
  echo "Windows libraries are up to date in $prefix"
  exit 0
fi
echo "building for Windows into $prefix:"
printf '  %s\n' "${pending[@]}"

deb_src=/etc/apt/sources.list.d/quorvan-deb-src.sources
if [ ! -e "$deb_src" ]; then
  cat >"$deb_src" <<'EOF'
# Debian 12's source packages, for Quorvan's scripts/build-windows-deps.sh.
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
  apt-get -o DPkg::Lock::Timeout=900 update -qq
fi

mkdir -p "$out/sources" "$out/stamps" "$prefix/lib/pkgconfig" "$prefix/include"
export PKG_CONFIG_LIBDIR=$prefix/lib/pkgconfig:/usr/$host/lib/pkgconfig
export PKG_CONFIG_PATH= PKG_CONFIG=pkg-config
export CC=$host-gcc-posix CXX=$host-g++-posix AR=$host-ar RANLIB=$host-ranlib
export CFLAGS="-O2" CXXFLAGS="-O2"

# Unpacks NAME at VERSION with Debian's patches applied; prints the folder.
fetch() {
  local name=$1 version=$2 upstream=${2%-*}
  local dir=$out/sources/$name-$version
  if [ ! -d "$dir/debian" ]; then
    rm -rf "$dir" "$out/sources/download"
    mkdir -p "$out/sources/download"
    (cd "$out/sources/download" &&
      apt-get source -qq -o APT::Sandbox::User=root --download-only --only-source "$name=$version" >&2 &&
      dpkg-source --no-check -x "${name}_${version#*:}.dsc" "$dir" >&2)
    rm -rf "$out/sources/download"
  fi
  echo "$dir"
}

autotools_build() {
  local dir=$1
  shift
  rm -rf "$dir/_windows"
  mkdir "$dir/_windows"
  (cd "$dir/_windows" &&
    ../configure --host=$host --prefix="$prefix" --disable-shared --enable-static "$@" >configure.log &&
    make -j"$jobs" >make.log &&
    make install >install.log) ||
    {
      echo "build failed in $dir/_windows (see its *.log)" >&2
      return 1
    }
}

build_libsodium() {
  local dir
  dir=$(fetch libsodium "$1")
  (cd "$dir" && autoreconf -fi >/dev/null 2>&1)
  autotools_build "$dir"
}

build_brotli() {
  local dir
  dir=$(fetch brotli "$1")
  rm -rf "$dir/_windows"
  cmake -S "$dir" -B "$dir/_windows" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBROTLI_DISABLE_TESTS=ON \
    >"$dir/_windows.log"
  # Like Debian's own packaging: build the static variants and install them
  # under the plain names the pkg-config files link.
  cmake --build "$dir/_windows" -j "$jobs" \
    --target brotlicommon-static brotlidec-static brotlienc-static >>"$dir/_windows.log"
  local lib
  for lib in common dec enc; do
    install -m 644 "$dir/_windows/libbrotli$lib-static.a" "$prefix/lib/libbrotli$lib.a"
    install -m 644 "$dir/_windows/libbrotli$lib.pc" "$prefix/lib/pkgconfig/"
  done
  mkdir -p "$prefix/include/brotli"
  install -m 644 "$dir"/c/include/brotli/*.h "$prefix/include/brotli/"
}

build_libarchive() {
  local dir
  dir=$(fetch libarchive "$1")
  (cd "$dir" && autoreconf -fi >/dev/null 2>&1)
  # Only ZIP unpacking is used: zlib for deflate, every other codec, crypto
  # and system-attribute library off.
  autotools_build "$dir" --disable-bsdtar --disable-bsdcpio --disable-bsdcat \
    --disable-acl --disable-xattr --with-zlib --without-bz2lib --without-libb2 \
    --without-iconv --without-lz4 --without-zstd --without-lzma --without-cng \
    --without-mbedtls --without-nettle --without-openssl --without-xml2 --without-expat
}

build_libidn2() {
  local dir
  dir=$(fetch libidn2 "$1")
  # libidn2 falls back to its bundled Unicode tables when libunistring is absent.
  autotools_build "$dir" --disable-doc --disable-nls --disable-valgrind-tests \
    --without-libunistring-prefix --without-libiconv-prefix
}

build_googletest() {
  local dir=$out/sources/googletest-$1
  rm -rf "$dir"
  cmake -S /usr/src/googletest -B "$dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" -DBUILD_GMOCK=ON \
    -DINSTALL_GTEST=ON >"$dir.log"
  cmake --build "$dir" -j "$jobs" >>"$dir.log"
  cmake --install "$dir" >>"$dir.log"
}

for entry in "${pending[@]}"; do
  read -r name version <<<"$entry"
  started=$SECONDS
  echo "== $name $version"
  "build_$name" "$version"
  touch "$(stamp "$name" "$version")"
  echo "   done in $((SECONDS - started)) s"
done
echo "Windows libraries ready in $prefix"
