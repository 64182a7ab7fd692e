#!/usr/bin/env bash
# tools/release.sh DIR: builds a release from scratch, from this checkout as committed, and
# writes into DIR exactly these files (VERSION from project() in CMakeLists.txt):
#
#   tovrak-VERSION-linux-x86_64.tar.gz   bin/tovrak and bin/tovrak-pack (static), their man pages in
#                                        share/man/man1, README.md, LICENSE
#   tovrak_VERSION_amd64.deb             Debian's layout: dynamic, stripped, dependencies declared
#   tovrak-VERSION-win64.zip             tovrak.exe, tovrak-pack.exe, README.md, LICENSE
#   SHA256SUMS                           the three above, as sha256sum -c reads them
#
# The same commit gives the same bytes, wherever it is checked out, whenever and under whatever
# umask it is built: every time stamp is the last commit's (SOURCE_DATE_EPOCH, unless already
# set), no build path reaches a binary, and the archives set member order, owners and modes
# themselves. Needs cmake, g++, MinGW-w64, dpkg-dev, python3, GNU tar and gzip.
set -euo pipefail
# Ordinary modes for what lands in DIR; the archives set their members' modes themselves.
umask 022
export LC_ALL=C TZ=UTC

if [ $# -ne 1 ]; then
  echo "usage: tools/release.sh DIR" >&2
  exit 2
fi
src=$(cd "$(dirname "$0")/.." && pwd)
mkdir -p "$1"
out=$(cd "$1" && pwd)

# Files git does not track take no part in the build, so only changes to tracked ones count.
if [ -n "$(git -C "$src" status --porcelain --untracked-files=no)" ]; then
  echo "release: $src has changes that are not committed; a release is made from a commit" >&2
  exit 1
fi
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git -C "$src" log -1 --format=%ct)
fi
export SOURCE_DATE_EPOCH
. "$src/packaging/release_names.sh"
if [ -z "$version" ]; then
  echo "release: no version in project() of CMakeLists.txt" >&2
  exit 1
fi
for tool in cmake g++ x86_64-w64-mingw32-g++ dpkg-buildflags dpkg-shlibdeps python3 tar gzip sha256sum readelf; do
  command -v "$tool" >/dev/null || { echo "release: $tool is missing" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
jobs=$(nproc 2>/dev/null || echo 2)
configure() { cmake -S "$src" -B "$@" -DBUILD_TESTING=OFF -DTOVRAK_WARNINGS_AS_ERRORS=ON >/dev/null; }
build() { cmake --build "$1" --parallel "$jobs" >/dev/null; }

echo "release $version, dated $(date -u -d "@$SOURCE_DATE_EPOCH" '+%Y-%m-%d %H:%M:%S UTC')"

# The Linux tarball: the static build, so that it runs on any x86-64 Linux.
echo "  $linux.tar.gz"
configure "$work/linux" -DCMAKE_BUILD_TYPE=Release -DTOVRAK_STATIC=ON
build "$work/linux"
for program in tovrak tovrak-pack; do
  if readelf -l "$work/linux/$program" | grep -q INTERP; then
    echo "release: the Linux build of $program is not static (are the static C++ libraries installed?)" >&2
    exit 1
  fi
done
cmake --install "$work/linux" --prefix "$work/stage/$linux" --strip >/dev/null
install -m 0644 "$src/README.md" "$src/LICENSE" "$work/stage/$linux/"
tar --create --format=gnu --sort=name --mtime="@$SOURCE_DATE_EPOCH" --owner=0 --group=0 --numeric-owner \
  --mode='u=rwX,go=rX' --directory="$work/stage" "$linux" | gzip -9 -n >"$work/$linux.tar.gz"

# The Debian package: built with Debian's flags, linked dynamically, stripped and given its
# library dependencies by CPack (through dpkg-shlibdeps).
echo "  $deb"
debian_flag() { (cd "$src" && DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"); }
configure "$work/deb" -DCMAKE_BUILD_TYPE=None -DTOVRAK_DEBIAN_PACKAGE=ON -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_CXX_FLAGS="$(debian_flag CPPFLAGS) $(debian_flag CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(debian_flag LDFLAGS)"
build "$work/deb"
(cd "$work/deb" && cpack -G DEB >/dev/null)

# The Windows zip.
echo "  $windows.zip"
configure "$work/windows" --toolchain "$src/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release
build "$work/windows"
cmake --install "$work/windows" --prefix "$work/stage/$windows" --strip >/dev/null
python3 "$src/packaging/make_zip.py" "$work/stage/$windows" "$work/$windows.zip"

cp "$work/$linux.tar.gz" "$work/deb/$deb" "$work/$windows.zip" "$out/"
(cd "$out" && sha256sum "${artifacts[@]}" >SHA256SUMS)
echo "  SHA256SUMS"
(cd "$out" && cat SHA256SUMS)
