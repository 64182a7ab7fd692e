#!/usr/bin/env bash
# tools/release.sh DIR: builds a release from scratch, from this tree as committed, and writes
# into DIR the files that packaging/release_names.sh names (VERSION from project() in
# CMakeLists.txt):
#
#   tovrak-VERSION.tar.gz                  the source: git archive of the commit under tovrak-VERSION/
#   tovrak-VERSION-linux-x86_64.tar.gz     bin/tovrak, bin/tovrak-pack, bin/tovrak-list, bin/tovrak-diff (static), their man pages in
#                                          share/man/man1, README.md and NEWS.md (also in share/doc/tovrak),
#                                          LICENSE, THIRD-PARTY-NOTICES
#   tovrak-VERSION-linux-aarch64.tar.gz    the same for 64-bit ARM
#   tovrak_VERSION_amd64.deb               Debian's layout: dynamic, stripped, dependencies declared
#   tovrak-VERSION-win64.zip               tovrak.exe, tovrak-pack.exe, tovrak-list.exe, tovrak-diff.exe, README.md, NEWS.md,
#                                          LICENSE, THIRD-PARTY-NOTICES
#   tovrak-VERSION-web.zip                 tovrak.html, the page, built with emscripten; README.md, NEWS.md, LICENSE,
#                                          THIRD-PARTY-NOTICES
#   tovrak-VERSION.buildinfo               what made them: Debian release, architecture, commit,
#                                          SOURCE_DATE_EPOCH and the version of every package
#                                          whose files shape their bytes
#   SHA256SUMS                             all of the above, as sha256sum -c reads them
#   SHA256SUMS.asc                         when TOVRAK_SIGNING_KEY names a key in the caller's
#                                          keyring: SHA256SUMS signed by it, detached and armored.
#                                          The key must be the one in KEYS, unless
#                                          TOVRAK_OTHER_SIGNING_KEY gives its fingerprint: a
#                                          throw-away key for a test, or a new key not yet in KEYS
#
# The same commit gives the same bytes, wherever it is checked out, whenever, by whomever and
# under whatever umask, locale, time zone or build settings it is built: every time stamp is
# the commit's (SOURCE_DATE_EPOCH, unless already set), no build path reaches a binary, the
# archives set member order, owners and modes themselves, and no build variable of the caller
# reaches a compiler, linker or packager. Run in an unpacked source archive, where there is no
# git, it makes the same files but the source archive itself.
#
#   tools/release.sh --packages             prints the Debian 12 packages a release needs
#   tools/release.sh --recorded-packages    prints those whose versions the buildinfo records
set -euo pipefail
# Ordinary modes for what lands in DIR; the archives set their members' modes themselves.
umask 022
export LC_ALL=C TZ=UTC

# Everything a release needs on Debian 12 besides the essential packages; docs/releasing.md
# lists the same, and CI makes a release in a fresh root that holds only these.
release_packages=(git cmake g++ g++-mingw-w64-x86-64 g++-aarch64-linux-gnu dpkg-dev python3 file emscripten esbuild)
# The packages whose files shape the release's bytes, for the buildinfo and the notices.
buildinfo_packages=(
  gcc-12 g++-12 cpp-12 gcc-12-base libgcc-12-dev libgcc-s1 libstdc++-12-dev libstdc++6 libc6-dev libc6 linux-libc-dev
  binutils binutils-common binutils-x86-64-linux-gnu libbinutils
  gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix-runtime gcc-mingw-w64-base
  binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev mingw-w64-common
  gcc-12-aarch64-linux-gnu g++-12-aarch64-linux-gnu cpp-12-aarch64-linux-gnu binutils-aarch64-linux-gnu
  libc6-dev-arm64-cross libstdc++-12-dev-arm64-cross libgcc-12-dev-arm64-cross linux-libc-dev-arm64-cross
  gzip xz-utils liblzma5 zlib1g tar git dpkg dpkg-dev libdpkg-perl cmake cmake-data
  python3 python3.11 python3.11-minimal libpython3.11-minimal libpython3.11-stdlib
  emscripten binaryen clang-14 lld-14 llvm-14 libllvm14 libclang-cpp14 nodejs libnode108 node-acorn esbuild
)

case ${1:-} in
--packages)
  echo "${release_packages[@]}"
  exit 0
  ;;
--recorded-packages)
  echo "${buildinfo_packages[@]}"
  exit 0
  ;;
esac
if [ $# -ne 1 ]; then
  echo "usage: tools/release.sh DIR, tools/release.sh --packages or tools/release.sh --recorded-packages" >&2
  exit 2
fi

# Nothing from the caller's build settings reaches a compiler, linker or packager: no compiler
# or flags of its own, no make or CMake settings, no Debian build options, no settings that
# GNU tar, gzip, xz, git or Python read from the environment.
unset CC CXX CPP CFLAGS CXXFLAGS CPPFLAGS LDFLAGS LDLIBS RCFLAGS ASMFLAGS \
  MAKEFLAGS MFLAGS GNUMAKEFLAGS LIBRARY_PATH CPATH C_INCLUDE_PATH CPLUS_INCLUDE_PATH \
  COMPILER_PATH GCC_EXEC_PREFIX LD_RUN_PATH TAR_OPTIONS GZIP XZ_OPT XZ_DEFAULTS
while IFS= read -r name; do
  case $name in
  DEB_* | DPKG_* | CMAKE_* | CPACK_* | CTEST_* | GIT_* | PYTHON*) unset "$name" ;;
  esac
done < <(compgen -e)
# git reads no configuration of the caller's or the system's, only the checkout's own.
export GIT_CONFIG_GLOBAL=/dev/null GIT_CONFIG_NOSYSTEM=1

src=$(cd "$(dirname "$0")/.." && pwd -P)
. "$src/packaging/release_names.sh"
if [ -z "$version" ]; then
  echo "release: no version in project() of CMakeLists.txt" >&2
  exit 1
fi

# Every tool the release calls, each with the package that brings it; all missing ones are
# named at once.
tools=(
  "git git" "cmake cmake" "cpack cmake" "g++ g++" "x86_64-w64-mingw32-g++-posix g++-mingw-w64-x86-64"
  "x86_64-w64-mingw32-windres binutils-mingw-w64-x86-64" "aarch64-linux-gnu-g++ g++-aarch64-linux-gnu"
  "readelf binutils" "objcopy binutils" "dpkg-shlibdeps dpkg-dev" "dpkg-deb dpkg" "dpkg-query dpkg"
  "dpkg dpkg" "perl perl" "python3 python3" "file file" "tar tar" "gzip gzip" "sha256sum coreutils"
  "sed sed" "awk mawk" "emcmake emscripten" "node nodejs" "esbuild esbuild"
)
[ -n "${TOVRAK_SIGNING_KEY:-}" ] && tools+=("gpg gnupg")

# The project's release key is the one in KEYS. A signature by any other key is refused, lest a
# release go out under a key that users cannot check, unless TOVRAK_OTHER_SIGNING_KEY names
# that key by its fingerprint.
check_signing_key() {
  local fingerprint project
  fingerprint=$(gpg --batch --with-colons --fingerprint "$TOVRAK_SIGNING_KEY" 2>/dev/null | awk -F: '/^fpr:/ { print $10; exit }')
  project=$(gpg --batch --with-colons --show-keys "$src/KEYS" 2>/dev/null | awk -F: '/^fpr:/ { print $10; exit }')
  if [ -z "$fingerprint" ]; then
    echo "release: no key $TOVRAK_SIGNING_KEY in the keyring" >&2
    exit 1
  fi
  if [ "$fingerprint" != "$project" ] && [ "$fingerprint" != "${TOVRAK_OTHER_SIGNING_KEY:-}" ]; then
    echo "release: $TOVRAK_SIGNING_KEY is key $fingerprint, not the release key in KEYS ($project);" \
      "set TOVRAK_OTHER_SIGNING_KEY=$fingerprint to sign with it all the same" >&2
    exit 1
  fi
}
missing=()
for tool in "${tools[@]}"; do
  command -v "${tool%% *}" >/dev/null || missing+=("${tool%% *} (Debian package ${tool#* })")
done
if ! perl -MDpkg::BuildFlags -e 1 2>/dev/null; then
  missing+=("the Perl module Dpkg::BuildFlags (Debian package libdpkg-perl)")
fi
for package in "${buildinfo_packages[@]}"; do
  [ "$(dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null)" = installed ] ||
    missing+=("the Debian package $package")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "release: missing: $(IFS=,; echo "${missing[*]}" | sed 's/,/, /g')" >&2
  echo "release: on Debian 12, apt-get install ${release_packages[*]}" >&2
  exit 1
fi
if [ -n "${TOVRAK_SIGNING_KEY:-}" ]; then
  check_signing_key
fi

# Where the tree comes from: a clean git checkout, or an unpacked source archive whose files are
# those it came with. Either way nothing that is not committed goes into a release; files that
# are not part of the tree (build folders) take no part in it.
if [ "$(git -C "$src" rev-parse --show-toplevel 2>/dev/null)" = "$src" ]; then
  from_git=true
  if [ -n "$(git -C "$src" status --porcelain --untracked-files=no)" ]; then
    echo "release: $src has changes that are not committed; a release is made from a commit" >&2
    exit 1
  fi
  commit=$(git -C "$src" rev-parse HEAD)
  commit_time=$(git -C "$src" log -1 --format=%ct)
elif read -r commit commit_time 2>/dev/null <"$src/packaging/source-commit" &&
  [[ $commit =~ ^[0-9a-f]{40}$ && $commit_time =~ ^[0-9]+$ ]] && [ -f "$src/SOURCE-SHA256SUMS" ]; then
  from_git=false
  if ! (cd "$src" && sha256sum --quiet --strict -c SOURCE-SHA256SUMS >/dev/null 2>&1); then
    echo "release: $src differs from the source archive it was unpacked from; a release is made from the archive as it came" >&2
    (cd "$src" && sha256sum --quiet -c SOURCE-SHA256SUMS 2>&1 | head -n 5) >&2 || true
    exit 1
  fi
  echo "release: $src is not a git checkout but the source archive of commit $commit: the source archive itself is not made again"
else
  echo "release: $src is neither a git checkout nor an unpacked source archive; a release is made from a commit" >&2
  exit 1
fi
SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$commit_time}
export SOURCE_DATE_EPOCH

# Every check has passed: only now does DIR come to exist.
mkdir -p "$1"
out=$(cd "$1" && pwd)

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
jobs=$(nproc 2>/dev/null || echo 2)
# Where a user reports a fault, given as TOVRAK_BUG_ADDRESS or TOVRAK_HOMEPAGE: every build's
# --help, man pages and page say it alike.
where_to_report=()
[ -n "${TOVRAK_BUG_ADDRESS:-}" ] && where_to_report+=("-DTOVRAK_BUG_ADDRESS=$TOVRAK_BUG_ADDRESS")
[ -n "${TOVRAK_HOMEPAGE:-}" ] && where_to_report+=("-DTOVRAK_HOMEPAGE=$TOVRAK_HOMEPAGE")
configure() {
  cmake -S "$src" -B "$@" -DBUILD_TESTING=OFF -DTOVRAK_WARNINGS_AS_ERRORS=ON "${where_to_report[@]}" >/dev/null
}
build() { cmake --build "$1" --parallel "$jobs" >/dev/null; }
# A tar.gz of DIR's folder NAME, as the same files always give it.
tarball() {
  tar --create --format=gnu --sort=name --mtime="@$SOURCE_DATE_EPOCH" --owner=0 --group=0 --numeric-owner \
    --mode='u=rwX,go=rX' --directory="$1" "$2" | gzip -9 -n >"$3"
}

echo "release $version of commit $commit, dated $(date -u -d "@$SOURCE_DATE_EPOCH" '+%Y-%m-%d %H:%M:%S UTC')"
made=()

# The source archive: the commit as git archive gives it, with the list of its files' checksums
# that lets release.sh, run in the unpacked archive, tell that nothing has changed.
if $from_git; then
  echo "  $source_archive"
  archive() { git -C "$src" -c core.autocrlf=false -c tar.umask=022 archive --format=tar --prefix="tovrak-$version/" "$@" HEAD; }
  mkdir "$work/source"
  archive | tar -x -C "$work/source"
  (cd "$work/source/tovrak-$version" && find . -type f -printf '%P\n' | sort | xargs -d '\n' sha256sum) \
    >"$work/SOURCE-SHA256SUMS"
  archive --add-file="$work/SOURCE-SHA256SUMS" | gzip -9 -n >"$work/$source_archive"
  made+=("$work/$source_archive")
fi

# THIRD-PARTY-NOTICES for a static build that links in the given packages: what each is, and
# its copyright file from this machine, as Debian ships it, once for packages that share one.
notices() {
  local file=$1 title=$2
  shift 2
  {
    echo "THIRD-PARTY NOTICES"
    echo
    echo "tovrak, tovrak-pack, tovrak-list, tovrak-diff and their page are free software under the MIT licence" \
      "(LICENSE). $title code from these packages of Debian $debian_release, each" \
      "under the terms of its copyright file, which follows as Debian ships it in" \
      "/usr/share/doc/PACKAGE/copyright; the full text of every licence that those files name" \
      "comes after them:" | fold -s -w 78 | sed 's/ *$//'
    echo
    local package
    for package in "$@"; do
      echo "  $(dpkg-query -W -f='${Package} ${Version}' "$package"): $(what_package_is "$package")"
    done
    echo
    local relink="."
    [[ " $* " == *" libc6-dev"* ]] &&
      relink=", and relink them with changed libraries, as the GNU Lesser General Public License provides."
    echo "The source of tovrak and the scripts that build it are in tovrak-$version.tar.gz," \
      "beside this archive in the release, and tovrak-$version.buildinfo names every package" \
      "that went into the build: with them anyone can make what this archive holds again$relink" | fold -s -w 78 | sed 's/ *$//'
    local shown=() copyright
    for package in "$@"; do
      copyright=$(readlink -f "/usr/share/doc/$package/copyright")
      [[ " ${shown[*]} " == *" $copyright "* ]] && continue
      shown+=("$copyright")
      echo
      echo "==== $(for p in "$@"; do [ "$(readlink -f "/usr/share/doc/$p/copyright")" = "$copyright" ] && echo "$p"; done | paste -sd ' ')"
      echo
      cat "$copyright"
    done
    # The copyright files name licences by their place on a Debian system, which other systems
    # lack: each one named follows in full, once, under every name that leads to it.
    local named licence
    named=$(grep -ho '/usr/share/common-licenses/[A-Za-z0-9.+-]*[A-Za-z0-9+-]' "${shown[@]}" | sort -u)
    echo
    echo "==== The licences that the copyright files above name, in full"
    for licence in $(for name in $named; do readlink -f "$name"; done | sort -u); do
      echo
      echo "==== $(for name in $named; do [ "$(readlink -f "$name")" = "$licence" ] && echo "$name"; done | paste -sd ' ')"
      echo
      cat "$licence"
    done
  } >"$file"
}
what_package_is() {
  case $1 in
  libc6-dev*) echo "the GNU C Library (glibc), under the LGPL 2.1 or later" ;;
  libstdc++*) echo "GCC's C++ standard library, under the GPL 3 with the GCC Runtime Library Exception" ;;
  libgcc*) echo "GCC's low-level runtime library, under the GPL 3 with the GCC Runtime Library Exception" ;;
  g++-mingw-w64*) echo "GCC's C++ standard library for Windows, under the GPL 3 with the GCC Runtime Library Exception" ;;
  gcc-mingw-w64*) echo "GCC's low-level runtime library for Windows, under the GPL 3 with the GCC Runtime Library Exception" ;;
  mingw-w64-x86-64-dev) echo "the MinGW-w64 runtime and its winpthreads library" ;;
  emscripten) echo "the compiler to WebAssembly, whose system libraries the page's module holds parts of: LLVM's libc++ and libc++abi (the MIT and the University of Illinois licences) and compiler-rt (the Apache License 2.0 with LLVM exceptions), musl's libc (the MIT licence) and emscripten's own allocator, emmalloc (the MIT and the University of Illinois licences)" ;;
  *) echo "linked in" ;;
  esac
}
debian_release=$(. /etc/os-release && echo "$VERSION_ID ($VERSION_CODENAME)")

# A static Linux tarball, from a build with the given configure arguments: the programs, their
# man pages, the README and the news, the licence and the notices of what is linked in.
linux_tarball() {
  local name=$1 title=$2 notice_packages=$3
  shift 3
  configure "$work/$name" -DCMAKE_BUILD_TYPE=Release -DTOVRAK_STATIC=ON "$@"
  build "$work/$name"
  for program in "${programs[@]}"; do
    if readelf -l "$work/$name/$program" | grep -q INTERP; then
      echo "release: the build of $program in $name is not static (are the static C++ libraries installed?)" >&2
      exit 1
    fi
  done
  cmake --install "$work/$name" --prefix "$work/stage/$name" --strip >/dev/null
  install -m 0644 "$src/README.md" "$src/NEWS.md" "$src/LICENSE" "$work/stage/$name/"
  # shellcheck disable=SC2086
  notices "$work/stage/$name/THIRD-PARTY-NOTICES" "$title" $notice_packages
  chmod 0644 "$work/stage/$name/THIRD-PARTY-NOTICES"
  tarball "$work/stage" "$name" "$work/$name.tar.gz"
  made+=("$work/$name.tar.gz")
}

echo "  $linux.tar.gz"
linux_tarball "$linux" "The static programs in this archive for x86-64 Linux also contain" "libc6-dev libstdc++-12-dev libgcc-12-dev"

echo "  $aarch64.tar.gz"
linux_tarball "$aarch64" "The static programs in this archive for 64-bit ARM Linux also contain" \
  "libc6-dev-arm64-cross libstdc++-12-dev-arm64-cross libgcc-12-dev-arm64-cross" \
  --toolchain "$src/cmake/aarch64-linux-gnu.cmake"

# The Debian package: built with Debian's own flags, every hardening feature on, as
# dpkg-buildflags gives them with no user or site configuration and no DEB_* setting of the
# caller's; linked dynamically, stripped and given its library dependencies by CPack (through
# dpkg-shlibdeps).
echo "  $deb"
debian_flag() {
  (cd "$src" && DEB_BUILD_MAINT_OPTIONS=hardening=+all perl -MDpkg::BuildFlags -e '
    my $flags = Dpkg::BuildFlags->new();
    $flags->load_vendor_defaults();
    $flags->load_maintainer_config();
    print $flags->get($ARGV[0]);' "$1")
}
# Who answers for the package is the distributor's to say: given as TOVRAK_MAINTAINER, it goes
# into its control file, and only there; TOVRAK_HOMEPAGE goes there too, as into every build.
package_identity=()
[ -n "${TOVRAK_MAINTAINER:-}" ] && package_identity+=("-DTOVRAK_MAINTAINER=$TOVRAK_MAINTAINER")
configure "$work/deb" -DCMAKE_BUILD_TYPE=None -DTOVRAK_DEBIAN_PACKAGE=ON -DCMAKE_INSTALL_PREFIX=/usr \
  "${package_identity[@]}" -DCMAKE_CXX_FLAGS="$(debian_flag CPPFLAGS) $(debian_flag CXXFLAGS)" \
  -DCMAKE_EXE_LINKER_FLAGS="$(debian_flag LDFLAGS)"
build "$work/deb"
(cd "$work/deb" && cpack -G DEB >/dev/null)
made+=("$work/deb/$deb")

# The Windows zip.
echo "  $windows.zip"
configure "$work/windows" --toolchain "$src/cmake/mingw-w64-x86_64.cmake" -DCMAKE_BUILD_TYPE=Release
build "$work/windows"
cmake --install "$work/windows" --prefix "$work/stage/$windows" --strip >/dev/null
notices "$work/stage/$windows/THIRD-PARTY-NOTICES" "The static programs in this archive for Windows also contain" \
  mingw-w64-x86-64-dev g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix
python3 -I "$src/packaging/make_zip.py" "$work/stage/$windows" "$work/$windows.zip"
made+=("$work/$windows.zip")

# The page: one file that holds the library compiled to WebAssembly, the glue and the script.
# Debian's emscripten finds its own modules through NODE_PATH.
echo "  $web.zip"
NODE_PATH=/usr/share/nodejs emcmake cmake -S "$src" -B "$work/web" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DTOVRAK_WARNINGS_AS_ERRORS=ON "${where_to_report[@]}" >/dev/null
NODE_PATH=/usr/share/nodejs cmake --build "$work/web" --parallel "$jobs" --target web >/dev/null
mkdir -p "$work/stage/$web"
install -m 0644 "$work/web/tovrak.html" "$src/README.md" "$src/NEWS.md" "$src/LICENSE" "$work/stage/$web/"
notices "$work/stage/$web/THIRD-PARTY-NOTICES" "The page in this archive, tovrak.html, also holds" emscripten
chmod 0644 "$work/stage/$web/THIRD-PARTY-NOTICES"
python3 -I "$src/packaging/make_zip.py" "$work/stage/$web" "$work/$web.zip"
made+=("$work/$web.zip")

# The buildinfo: what made the release, and nothing of who, where or when it was made.
echo "  $buildinfo"
{
  echo "Format: tovrak-buildinfo 1"
  echo "Source: tovrak"
  echo "Version: $version"
  echo "Commit: $commit"
  echo "Source-Date-Epoch: $SOURCE_DATE_EPOCH"
  echo "Build-Distribution: Debian $debian_release"
  echo "Build-Architecture: $(dpkg --print-architecture)"
  echo "Installed-Build-Depends:"
  dpkg-query -W -f='${Package} (= ${Version})\n' "${buildinfo_packages[@]}" | sort | sed 's/^/ /; $!s/$/,/'
} >"$work/$buildinfo"
made+=("$work/$buildinfo")

cp "${made[@]}" "$out/"
listed=()
for file in "${artifacts[@]}"; do
  [[ " ${made[*]} " == *"/$file "* ]] && listed+=("$file")
done
(cd "$out" && sha256sum "${listed[@]}" >SHA256SUMS)
echo "  SHA256SUMS"
(cd "$out" && cat SHA256SUMS)

rm -f "$out/SHA256SUMS.asc"
if [ -n "${TOVRAK_SIGNING_KEY:-}" ]; then
  gpg --batch --yes --local-user "$TOVRAK_SIGNING_KEY" --armor --detach-sign --output "$out/SHA256SUMS.asc" \
    "$out/SHA256SUMS"
  echo "  SHA256SUMS.asc, signed by $TOVRAK_SIGNING_KEY"
else
  echo "release: TOVRAK_SIGNING_KEY is not set, so SHA256SUMS is not signed"
fi
