#!/usr/bin/env bash
# Static checks: the layout of every source file (clang-format), clang-tidy and cppcheck, and
# ESLint on the page's script and its tests (after npm ci). Exits non-zero on any finding.
# Usage: tools/lint.sh [BUILD_DIR] (default build-lint).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-lint}

mapfile -t sources < <(git ls-files '*.cpp' '*.h')
status=0

echo "clang-format: ${#sources[@]} files"
clang-format --dry-run --Werror "${sources[@]}" || status=1

# clang++ and the fuzz targets, so that every source file has its own entry in the compilation
# database; the build folder is lint's own and made afresh.
rm -rf "$build"
CXX=clang++ cmake -S . -B "$build" -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DTOVRAK_FUZZ=ON >/dev/null
mapfile -t native < <(printf '%s\n' "${sources[@]}" | grep '\.cpp$' | grep -v '^src/platform/platform_windows\.cpp$' | grep -v '^web/glue/')
echo "clang-tidy: ${#native[@]} files"
# One file to a process, as many at once as there are processors.
printf '%s\0' "${native[@]}" | xargs -0 -n 1 -P "$(nproc)" clang-tidy --quiet -p "$build" 2>/dev/null || status=1

# The Windows layer, against the MinGW-w64 headers when they are installed.
mingw_cxx=$(ls -d /usr/lib/gcc/x86_64-w64-mingw32/*-posix/include/c++ 2>/dev/null | head -n 1 || true)
if [ -n "$mingw_cxx" ]; then
  echo "clang-tidy: src/platform/platform_windows.cpp"
  clang-tidy --quiet src/platform/platform_windows.cpp -- --target=x86_64-w64-mingw32 -std=c++17 -Isrc/platform \
    -isystem "$mingw_cxx" -isystem "$mingw_cxx/x86_64-w64-mingw32" -isystem /usr/x86_64-w64-mingw32/include \
    2>/dev/null || status=1
else
  echo "clang-tidy: MinGW-w64 headers not installed, src/platform/platform_windows.cpp left out"
fi

# The page's glue, against emscripten's headers when it is installed.
sysroot=$(ls -d /usr/share/emscripten/cache/sysroot/include 2>/dev/null || true)
clang_include=$(clang++ -print-resource-dir 2>/dev/null)/include
mapfile -t glue < <(printf '%s\n' "${sources[@]}" | grep '^web/glue/.*\.cpp$')
if [ -n "$sysroot" ]; then
  echo "clang-tidy: ${#glue[@]} files of web/glue"
  for file in "${glue[@]}"; do
    clang-tidy --quiet "$file" -- --target=wasm32-unknown-emscripten -std=c++17 -D__EMSCRIPTEN__ -nostdinc \
      -nostdinc++ -isystem "$sysroot/c++/v1" -isystem "$sysroot" -isystem "$clang_include" -Isrc/lib -Iweb -Iweb/glue \
      -I"$build/generated" \
      2>/dev/null || status=1
  done
else
  echo "clang-tidy: emscripten's headers not installed, web/glue left out"
fi

echo "cppcheck"
cppcheck --quiet --error-exitcode=1 --std=c++17 --enable=warning,style,performance,portability \
  --library=googletest --library=posix --inline-suppr \
  --suppress=missingIncludeSystem --suppress=useStlAlgorithm \
  -DEMSCRIPTEN_KEEPALIVE= -Isrc/lib -Isrc/cli -Isrc/platform -Itests/support -Itests/fuzz -Iweb src tools tests bench web || status=1

if [ -x node_modules/.bin/eslint ]; then
  echo "eslint"
  node_modules/.bin/eslint web tests/web bench eslint.config.mjs || status=1
else
  echo "eslint: not installed; run npm ci first" >&2
  status=1
fi

[ "$status" -eq 0 ] && echo "static checks: clean"
exit "$status"
