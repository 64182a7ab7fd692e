# Cross-compiles a Linux build for 64-bit ARM with Debian's g++-aarch64-linux-gnu, linked
# statically so that it runs on any arm64 Linux, and under qemu-aarch64 (Debian's qemu-user)
# without an arm64 system root.
#   cmake -S . -B build-aarch64 --toolchain cmake/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(aarch64_prefix aarch64-linux-gnu)
find_program(CMAKE_CXX_COMPILER NAMES ${aarch64_prefix}-g++ ${aarch64_prefix}-g++-12 REQUIRED)
set(CMAKE_FIND_ROOT_PATH /usr/${aarch64_prefix})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
