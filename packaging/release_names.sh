# The version of a release and the names of its files, for tools/release.sh and
# tools/check_release.sh, which source this with $src set to the top of the tree.
# shellcheck shell=bash

# The programs, as src/cli/programs.txt lists them.
mapfile -t programs < <(awk '/^[a-z]/ { print $1 }' "$src/src/cli/programs.txt")
version=$(sed -n 's/^project(tovrak VERSION \([0-9][0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
source_archive=tovrak-$version.tar.gz       # git archive of the commit, top folder tovrak-$version/
linux=tovrak-$version-linux-x86_64          # the x86-64 tarball's top folder, and its name before .tar.gz
aarch64=tovrak-$version-linux-aarch64       # the same for 64-bit ARM
deb=tovrak_${version}_amd64.deb              # the Debian package
windows=tovrak-$version-win64                # the zip's top folder, and its name before .zip
web=tovrak-$version-web                      # the page's zip: its top folder and its name before .zip
buildinfo=tovrak-$version.buildinfo          # the machine the release was made on
# The files that SHA256SUMS lists, in its order; each but the source archive is remade, byte for
# byte, from the unpacked source archive.
binary_artifacts=("$linux.tar.gz" "$aarch64.tar.gz" "$deb" "$windows.zip" "$web.zip" "$buildinfo")
artifacts=("$source_archive" "${binary_artifacts[@]}")
