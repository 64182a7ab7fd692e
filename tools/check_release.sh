#!/usr/bin/env bash
# tools/check_release.sh DIR E2E_RUNNER: checks a release that tools/release.sh wrote to DIR.
# E2E_RUNNER is a build's tests/tovrak_e2e_test, with every other program's runner beside it
# (tovrak_pack_e2e_test for tovrak-pack, and so on for each of src/cli/programs.txt), and the
# build's programs and make_image above:
#   cmake -S . -B build && cmake --build build
# Before it starts, it names every tool it needs that is missing, and a missing runner.
#
#   - DIR holds exactly the artifacts, SHA256SUMS and perhaps SHA256SUMS.asc; sha256sum -c
#     accepts them, and gpg accepts the signature where its key is in the keyring;
#   - the buildinfo names the release's version and commit, and every package it lists has
#     the same version on this machine: each one that differs is named;
#   - the source archive holds one top folder whose files match its own list of checksums and
#     name the buildinfo's commit;
#   - each binary archive holds exactly the files it should, with their modes, under one top
#     folder, with the notices of what its static programs link in and the full text of every
#     licence that their copyright files name;
#   - every archive and the package hold NEWS.md, whose newest entry is the release's version;
#   - the tarballs' programs are static and built for their processor, the .deb's are dynamic
#     and stripped with their libraries declared, and every man page carries the version;
#   - lintian reports no error on the .deb (its warnings and notes are shown);
#   - as root with apt-get: the .deb installs programs that run and pages that man finds, and
#     dpkg -r removes every file it brought;
#   - every program's end-to-end table (E2E_RUNNER and those beside it) runs against the x86-64
#     tarball's programs, the arm64 tarball's under qemu-aarch64, the .deb's, and the zip's exes
#     under wine;
#   - the web zip's page, opened in headless Chromium by the page's tests (tests/web, after
#     npm ci), splits, lists and packs as the programs of E2E_RUNNER's build do.
set -euo pipefail
export LC_ALL=C

if [ $# -ne 2 ]; then
  echo "usage: tools/check_release.sh DIR E2E_RUNNER" >&2
  exit 2
fi
src=$(cd "$(dirname "$0")/.." && pwd)
runner=$2
. "$src/packaging/release_names.sh"
# The end-to-end runner of each program, beside E2E_RUNNER.
runner_of() { echo "$(dirname "$runner")/${1//-/_}_e2e_test"; }

# Every tool the check calls, each with the package that brings it, and the runners: all that
# is missing is named at once, before anything is checked.
tools=(
  "tar tar" "gzip gzip" "sha256sum coreutils" "readelf binutils" "dpkg-deb dpkg" "dpkg-query dpkg"
  "lintian lintian" "python3 python3" "man man-db" "qemu-aarch64 qemu-user" "wine wine" "sed sed" "awk mawk"
  "node nodejs" "chromium chromium"
)
[ -e "$1/SHA256SUMS.asc" ] && tools+=("gpg gnupg")
missing=()
for tool in "${tools[@]}"; do
  command -v "${tool%% *}" >/dev/null || missing+=("${tool%% *} (Debian package ${tool#* })")
done
for program in "${programs[@]}"; do
  [ -x "$(runner_of "$program")" ] || missing+=("the end-to-end runner $(runner_of "$program")")
done
[ -d "$src/node_modules/puppeteer-core" ] || missing+=("the page's test tools (npm ci in $src)")
# The page's tests make their images with the runner's build's make_image, and compare with its programs.
for program in make_image "${programs[@]}"; do
  [ -x "$(dirname "$(dirname "$runner")")/$program" ] || missing+=("$program beside the runner's tests folder")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "check_release: missing: $(IFS=,; echo "${missing[*]}" | sed 's/,/, /g')" >&2
  echo "check_release: on Debian 12, apt-get install lintian wine qemu-user libgtest-dev man-db python3 nodejs npm chromium;" \
    "npm ci in the tree;" \
    "then in this tree: cmake -S . -B build && cmake --build build" >&2
  exit 1
fi
runner=$(cd "$(dirname "$runner")" && pwd)/$(basename "$runner")
dir=$(cd "$1" && pwd)

work=$(mktemp -d)
# The wine prefix's server, when one was kept for the cases, goes with the folder.
trap '[ -d "$work/wineprefix" ] && WINEPREFIX=$work/wineprefix wineserver --kill >/dev/null 2>&1; rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}
ok() { echo "ok: $*"; }
# Compares a listing with what it should be, line for line.
same_lines() {
  local what=$1 expected=$2 actual=$3
  if [ "$expected" = "$actual" ]; then
    ok "$what"
  else
    fail "$what"
    diff <(echo "$expected") <(echo "$actual") || true
  fi
}

signature=()
[ -e "$dir/SHA256SUMS.asc" ] && signature=(SHA256SUMS.asc)
same_lines "DIR holds the artifacts and SHA256SUMS" \
  "$(printf '%s\n' SHA256SUMS "${signature[@]}" "${artifacts[@]}" | sort)" "$(ls -A "$dir" | sort)"
if (cd "$dir" && sha256sum --quiet -c SHA256SUMS); then ok "sha256sum -c SHA256SUMS"; else fail "sha256sum -c"; fi
same_lines "SHA256SUMS names the artifacts" "$(printf '%s\n' "${artifacts[@]}" | sort)" \
  "$(sed 's/^[0-9a-f]\{64\}  //' "$dir/SHA256SUMS" | sort)"
if [ ${#signature[@]} -eq 0 ]; then
  echo "not signed: there is no SHA256SUMS.asc"
elif gpg --batch --verify "$dir/SHA256SUMS.asc" "$dir/SHA256SUMS" >"$work/gpg" 2>&1; then
  ok "SHA256SUMS.asc: $(grep -o 'Good signature from .*' "$work/gpg" | head -n 1)"
else
  cat "$work/gpg"
  fail "gpg does not accept SHA256SUMS.asc"
fi

# check_news FILE WHAT: FILE is NEWS.md, whose newest entry, its first "## " heading, is this
# release's version.
check_news() {
  local heading
  heading=$(grep -m 1 '^## ' "$1" 2>/dev/null || true)
  if [[ $heading == "## $version, "* ]]; then
    ok "$2 NEWS.md: the newest entry is $version"
  else
    fail "$2 NEWS.md: the newest entry is not $version but ${heading:-missing}"
  fi
}

# The buildinfo, against this machine.
info() { sed -n "s/^$1: //p" "$dir/$buildinfo"; }
[ "$(info Version)" = "$version" ] && ok "buildinfo: version $version" || fail "buildinfo: version $(info Version)"
commit=$(info Commit)
[[ $commit =~ ^[0-9a-f]{40}$ ]] && ok "buildinfo: commit $commit" || fail "buildinfo: no commit"
[[ $(info Source-Date-Epoch) =~ ^[0-9]+$ ]] && ok "buildinfo: SOURCE_DATE_EPOCH $(info Source-Date-Epoch)" ||
  fail "buildinfo: no SOURCE_DATE_EPOCH"
here_release="Debian $(. /etc/os-release && echo "$VERSION_ID ($VERSION_CODENAME)")"
[ "$(info Build-Distribution)" = "$here_release" ] && ok "buildinfo: made on $here_release, as this machine is" ||
  fail "buildinfo: made on $(info Build-Distribution), this machine is $here_release"
[ "$(info Build-Architecture)" = "$(dpkg --print-architecture)" ] && ok "buildinfo: made on $(info Build-Architecture)" ||
  fail "buildinfo: made on $(info Build-Architecture), this machine is $(dpkg --print-architecture)"
differ=0
while read -r package there; do
  here=$(dpkg-query -W -f='${Version}' "$package" 2>/dev/null || true)
  if [ "$here" != "$there" ]; then
    fail "buildinfo: $package is $there there, ${here:-not installed} here"
    differ=$((differ + 1))
  fi
done < <(sed -n '/^Installed-Build-Depends:/,$ s/^ \([^ ]*\) (= \([^)]*\)),\{0,1\}$/\1 \2/p' "$dir/$buildinfo")
listed=$(sed -n '/^Installed-Build-Depends:/,$ p' "$dir/$buildinfo" | grep -c '^ ' || true)
if [ "$listed" -eq 0 ]; then fail "buildinfo: no packages listed"; fi
[ "$listed" -gt 0 ] && [ "$differ" -eq 0 ] && ok "buildinfo: all $listed packages have the same version here"

# The source archive: one top folder, its files as its own list says, the buildinfo's commit.
top=tovrak-$version
if [ -z "$(tar -tzf "$dir/$source_archive" | grep -v "^$top/")" ]; then ok "source archive: everything under $top/"; else
  fail "source archive: members outside $top/"
fi
mkdir "$work/source"
tar -xzf "$dir/$source_archive" -C "$work/source"
if (cd "$work/source/$top" && sha256sum --quiet --strict -c SOURCE-SHA256SUMS); then
  ok "source archive: its files match SOURCE-SHA256SUMS"
else
  fail "source archive: its files do not match SOURCE-SHA256SUMS"
fi
check_news "$work/source/$top/NEWS.md" "source archive:"
if [ "$(cut -d' ' -f1 "$work/source/$top/packaging/source-commit")" = "$commit" ]; then
  ok "source archive: of commit $commit"
else
  fail "source archive: of commit $(cat "$work/source/$top/packaging/source-commit")"
fi

# each_program FORMAT: FORMAT, printf's, for each program, its name in place of %s, in the order
# of the names that FORMAT makes, as an archive lists its members.
each_program() {
  local program
  for program in "${programs[@]}"; do
    # shellcheck disable=SC2059
    printf -- "$1" "$program"
  done | sort
}

# The Linux tarballs.
tarball_members() {
  cat <<EOF
drwxr-xr-x 0/0 $1/
-rw-r--r-- 0/0 $1/LICENSE
-rw-r--r-- 0/0 $1/NEWS.md
-rw-r--r-- 0/0 $1/README.md
-rw-r--r-- 0/0 $1/THIRD-PARTY-NOTICES
drwxr-xr-x 0/0 $1/bin/
$(each_program "-rwxr-xr-x 0/0 $1/bin/%s\n")
drwxr-xr-x 0/0 $1/share/
drwxr-xr-x 0/0 $1/share/doc/
drwxr-xr-x 0/0 $1/share/doc/tovrak/
-rw-r--r-- 0/0 $1/share/doc/tovrak/NEWS.md
-rw-r--r-- 0/0 $1/share/doc/tovrak/README.md
drwxr-xr-x 0/0 $1/share/man/
drwxr-xr-x 0/0 $1/share/man/man1/
$(each_program "-rw-r--r-- 0/0 $1/share/man/man1/%s.1\n")
EOF
}
# check_notices FILE WHAT PACKAGE...: the notices name each package and hold its copyright file,
# and every licence that a copyright file names, in full.
check_notices() {
  local file=$1 what=$2 package name
  shift 2
  for package in "$@"; do
    if grep -q "^  $package " "$file" && grep -qxF "$(head -n 1 "/usr/share/doc/$package/copyright")" "$file"; then
      ok "$what THIRD-PARTY-NOTICES: $package and its copyright"
    else
      fail "$what THIRD-PARTY-NOTICES lack $package or its copyright"
    fi
    for name in $(grep -o '/usr/share/common-licenses/[A-Za-z0-9.+-]*[A-Za-z0-9+-]' "/usr/share/doc/$package/copyright" | sort -u); do
      # The licence's last line, as the notices' own line, after the heading that names it.
      if grep -q "^==== .*$name\( \|$\)" "$file" && grep -qxF "$(grep -v '^[[:space:]]*$' "$name" | tail -n 1)" "$file"; then
        ok "$what THIRD-PARTY-NOTICES: $name in full"
      else
        fail "$what THIRD-PARTY-NOTICES lack the text of $name, which the copyright of $package names"
      fi
    done
  done
}
# check_tarball NAME MACHINE NOTICE_PACKAGE...
check_tarball() {
  local name=$1 machine=$2 program title
  shift 2
  same_lines "$name.tar.gz: members, modes and owners" "$(tarball_members "$name")" \
    "$(tar --numeric-owner -tvzf "$dir/$name.tar.gz" | awk '{print $1, $2, $6}')"
  mkdir -p "$work/tar"
  tar -xzf "$dir/$name.tar.gz" -C "$work/tar"
  for program in "${programs[@]}"; do
    if readelf -l "$work/tar/$name/bin/$program" | grep -q INTERP; then fail "$name: $program is dynamically linked"; else
      ok "$name: $program is static"
    fi
    if readelf -h "$work/tar/$name/bin/$program" | grep -q "Machine: *$machine"; then ok "$name: $program is for $machine"; else
      fail "$name: $program is not for $machine"
    fi
    title=$(echo "$program" | tr a-z A-Z)
    if grep -q "^\.TH $title 1 [0-9-]* \"tovrak $version\"" "$work/tar/$name/share/man/man1/$program.1"; then
      ok "$name: $program.1 names version $version"
    else
      fail "$name: $program.1 does not name version $version"
    fi
  done
  cmp -s "$work/tar/$name/LICENSE" "$src/LICENSE" && ok "$name: LICENSE" || fail "$name: LICENSE differs"
  check_news "$work/tar/$name/NEWS.md" "$name:"
  cmp -s "$work/tar/$name/NEWS.md" "$work/tar/$name/share/doc/tovrak/NEWS.md" && ok "$name: NEWS.md beside the README" ||
    fail "$name: share/doc/tovrak/NEWS.md differs from the top one"
  check_notices "$work/tar/$name/THIRD-PARTY-NOTICES" "$name:" "$@"
}
check_tarball "$linux" "Advanced Micro Devices X86-64" libc6-dev libstdc++-12-dev libgcc-12-dev
check_tarball "$aarch64" "AArch64" libc6-dev-arm64-cross libstdc++-12-dev-arm64-cross libgcc-12-dev-arm64-cross
tarball_bin=$work/tar/$linux/bin
aarch64_bin=$work/tar/$aarch64/bin

# The Debian package.
same_lines ".deb members, modes and owners" "$(
  cat <<EOF
drwxr-xr-x 0/0 ./
drwxr-xr-x 0/0 ./usr/
drwxr-xr-x 0/0 ./usr/bin/
$(each_program "-rwxr-xr-x 0/0 ./usr/bin/%s\n")
drwxr-xr-x 0/0 ./usr/share/
drwxr-xr-x 0/0 ./usr/share/doc/
drwxr-xr-x 0/0 ./usr/share/doc/tovrak/
-rw-r--r-- 0/0 ./usr/share/doc/tovrak/NEWS.md
-rw-r--r-- 0/0 ./usr/share/doc/tovrak/README.md
-rw-r--r-- 0/0 ./usr/share/doc/tovrak/changelog.gz
-rw-r--r-- 0/0 ./usr/share/doc/tovrak/copyright
drwxr-xr-x 0/0 ./usr/share/man/
drwxr-xr-x 0/0 ./usr/share/man/man1/
$(each_program "-rw-r--r-- 0/0 ./usr/share/man/man1/%s.1.gz\n")
EOF
)" "$(dpkg-deb --fsys-tarfile "$dir/$deb" | tar --numeric-owner -tvf - | awk '{print $1, $2, $6}')"
field() { dpkg-deb -f "$dir/$deb" "$1"; }
[ "$(field Package)" = tovrak ] && [ "$(field Version)" = "$version" ] && [ "$(field Architecture)" = amd64 ] &&
  ok "control: tovrak $version amd64" || fail "control: $(field Package) $(field Version) $(field Architecture)"
case "$(field Depends)" in
*libc6*) ok "control: Depends: $(field Depends)" ;;
*) fail "control: no library dependencies declared" ;;
esac
description=$(field Description)
if [ "$(echo "$description" | wc -l)" -ge 3 ]; then ok "control: a short and a long description"; else fail "control: no long description"; fi
mkdir "$work/deb"
dpkg-deb -x "$dir/$deb" "$work/deb"
deb_bin=$work/deb/usr/bin
for program in "${programs[@]}"; do
  readelf -l "$deb_bin/$program" | grep -q INTERP && ok "the .deb's $program is dynamic" || fail "the .deb's $program is static"
  readelf -S "$deb_bin/$program" | grep -q '\.symtab' && fail "the .deb's $program is not stripped" ||
    ok "the .deb's $program is stripped"
  if zcat "$work/deb/usr/share/man/man1/$program.1.gz" | grep -q "\"tovrak $version\""; then
    ok "the .deb's $program.1 names version $version"
  else
    fail "the .deb's $program.1 does not name version $version"
  fi
done
if zcat "$work/deb/usr/share/doc/tovrak/changelog.gz" | head -1 | grep -q "^tovrak ($version) "; then
  ok "the changelog's first entry is $version"
else
  fail "the changelog's first entry is not $version"
fi
grep -q "^License: Expat" "$work/deb/usr/share/doc/tovrak/copyright" && ok "copyright: Expat (MIT)" ||
  fail "copyright names no licence"
check_news "$work/deb/usr/share/doc/tovrak/NEWS.md" "the .deb's"

lintian --display-info "$dir/$deb" >"$work/lintian" 2>&1 || true
grep -v 'running with root privileges' "$work/lintian" || true
if grep -q '^E:' "$work/lintian"; then fail "lintian reports errors"; else ok "lintian: no error"; fi

if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null; then
  if dpkg -s tovrak >/dev/null 2>&1; then
    echo "removing the tovrak package installed before this check"
    dpkg -r tovrak >/dev/null
  fi
  mapfile -t packaged < <(dpkg-deb --fsys-tarfile "$dir/$deb" | tar -tf - | sed 's|^\./|/|; s|/$||' | grep -v '^$' || true)
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$dir/$deb" >"$work/apt" 2>&1 || { cat "$work/apt"; fail "apt-get install"; }
  mkdir "$work/run"
  if (cd "$work/run" && : >empty.img && /usr/bin/tovrak empty.img && [ "$(wc -c <main.x)" -eq 38912 ] &&
    /usr/bin/tovrak-pack empty.img new.img && [ -f new.img ] && [ ! -s new.img ] &&
    /usr/bin/tovrak-list empty.img | grep -qx 'image: empty.img, 0 bytes' &&
    /usr/bin/tovrak-list --json empty.img | grep -qx '  "tovrak_list": 1,' &&
    /usr/bin/tovrak-diff empty.img new.img | grep -qx 'the images are the same' &&
    { /usr/bin/tovrak-diff empty.img main.x >/dev/null; [ $? -eq 1 ]; }); then
    ok "the installed tovrak, tovrak-pack, tovrak-list and tovrak-diff run"
  else
    fail "the installed tovrak, tovrak-pack, tovrak-list and tovrak-diff do not run"
  fi
  for program in "${programs[@]}"; do
    if [ "$(man -w "$program" 2>/dev/null)" = "/usr/share/man/man1/$program.1.gz" ] &&
      MANPAGER=cat man "$program" 2>/dev/null | grep -q "tovrak $version"; then
      ok "man $program shows the page"
    else
      fail "man $program does not show the page"
    fi
  done
  dpkg -r tovrak >/dev/null 2>&1 || fail "dpkg -r tovrak"
  left=()
  for path in "${packaged[@]}"; do
    # Directories that other packages share stay; the package's own go.
    if [ -e "$path" ] && { [ ! -d "$path" ] || [ "$path" = /usr/share/doc/tovrak ]; }; then
      left+=("$path")
    fi
  done
  [ ${#left[@]} -eq 0 ] && ok "dpkg -r removes every file" || fail "dpkg -r left: ${left[*]}"
else
  echo "skipped: installing the .deb needs root and apt-get"
fi

# The Windows zip.
same_lines "zip members" "$(printf '%s\n' "$windows/" "$windows/LICENSE" "$windows/NEWS.md" "$windows/README.md" \
  "$windows/THIRD-PARTY-NOTICES" && each_program "$windows/%s.exe\n")" \
  "$(python3 -c 'import sys, zipfile; print("\n".join(zipfile.ZipFile(sys.argv[1]).namelist()))' "$dir/$windows.zip")"
mkdir "$work/zip"
python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' "$dir/$windows.zip" "$work/zip"
exe_dir=$work/zip/$windows
for program in "${programs[@]}"; do
  [ "$(head -c 2 "$exe_dir/$program.exe")" = MZ ] && ok "$program.exe is a PE file" || fail "$program.exe is not a PE file"
done
check_news "$exe_dir/NEWS.md" "the zip's"
check_notices "$exe_dir/THIRD-PARTY-NOTICES" "the zip's" mingw-w64-x86-64-dev g++-mingw-w64-x86-64-posix \
  gcc-mingw-w64-x86-64-posix

# The page's zip.
same_lines "web zip members" "$(printf '%s\n' "$web/" "$web/LICENSE" "$web/NEWS.md" "$web/README.md" "$web/THIRD-PARTY-NOTICES" "$web/tovrak.html")" \
  "$(python3 -c 'import sys, zipfile; print("\n".join(zipfile.ZipFile(sys.argv[1]).namelist()))' "$dir/$web.zip")"
mkdir "$work/web"
python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' "$dir/$web.zip" "$work/web"
cmp -s "$work/web/$web/LICENSE" "$src/LICENSE" && ok "the web zip's LICENSE" || fail "the web zip's LICENSE differs"
cmp -s "$work/web/$web/README.md" "$src/README.md" && ok "the web zip's README.md" || fail "the web zip's README.md differs"
check_news "$work/web/$web/NEWS.md" "the web zip's"
check_notices "$work/web/$web/THIRD-PARTY-NOTICES" "the web zip's" emscripten
page_size=$(wc -c <"$work/web/$web/tovrak.html")
[ "$page_size" -lt 300000 ] && ok "the page is $page_size bytes, under 300 KB" || fail "the page is $page_size bytes, not under 300 KB"
if (cd "$src" && TOVRAK_PAGE="$work/web/$web/tovrak.html" TOVRAK_NATIVE="$(dirname "$(dirname "$runner")")" \
  TOVRAK_SHOTS="$work" TOVRAK_BROWSERS=chrome node --test tests/web/ >"$work/page" 2>&1); then
  ok "the released page, in Chromium: it lists, splits and packs as the programs do"
else
  cat "$work/page"
  fail "the released page, in Chromium"
fi

# Every program's end-to-end table against what was shipped: among them, the comparisons of each
# artifact's tovrak-diff.
# e2e WHAT DIR SUFFIX [RUNNER ARGUMENTS]: the tables, against DIR/PROGRAMSUFFIX for each program.
e2e() {
  local what=$1 dir=$2 suffix=$3 program
  shift 3
  for program in "${programs[@]}"; do
    if "$(runner_of "$program")" --gtest_brief=1 --tool "$dir/$program$suffix" "$@" >"$work/e2e" 2>&1; then
      ok "end-to-end table: $what $program$suffix"
    else
      cat "$work/e2e"
      fail "end-to-end table: $what $program$suffix"
    fi
  done
}
e2e "the x86-64 tarball's" "$tarball_bin" ""
e2e "under qemu-aarch64, the arm64 tarball's" "$aarch64_bin" "" --emulator "$(command -v qemu-aarch64)"
e2e "the .deb's" "$deb_bin" ""
# A prefix of its own, made and settled before the first case runs.
WINEDEBUG=-all WINEPREFIX=$work/wineprefix WINEDLLOVERRIDES=mscoree,mshtml= wine wineboot --init >/dev/null 2>&1
WINEPREFIX=$work/wineprefix wineserver --wait
# One server for every case, kept until the last: a wine started while the last case's server is
# on its way out can end at once, status 1 and no word.
WINEPREFIX=$work/wineprefix wineserver --persistent </dev/null >/dev/null 2>&1
e2e "under wine, the zip's" "$exe_dir" .exe --emulator "$(command -v wine)" --windows \
  --env WINEDEBUG=-all --env "WINEPREFIX=$work/wineprefix" --env WINEDLLOVERRIDES=mscoree,mshtml= \
  --env LC_ALL=C.UTF-8

if [ "$failures" -ne 0 ]; then
  echo "release check: $failures failed"
  exit 1
fi
echo "release check: all passed"
