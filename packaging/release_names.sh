# The version of a release and the names of its files, for tools/release.sh and
# tools/check_release.sh, which source this with $src set to the top of the tree.
# shellcheck shell=bash

version=$(sed -n 's/^project(tovrak VERSION \([0-9][0-9.]*\).*/\1/p' "$src/CMakeLists.txt")
linux=tovrak-$version-linux-x86_64     # the static tarball's top folder, and its name before .tar.gz
deb=tovrak_${version}_amd64.deb         # the Debian package
windows=tovrak-$version-win64           # the zip's top folder, and its name before .zip
# The artifacts, in the order SHA256SUMS lists them.
artifacts=("$linux.tar.gz" "$deb" "$windows.zip")
