# Cross-compiles a Linux build for 64-bit ARM with Debian's g++-aarch64-linux-gnu, linked
# statically so that it runs on any arm64 Linux, and under qemu-aarch64 (Debian's qemu-user)
# without an arm64 system root.
#   cmake -S . -B build-aarch64 --toolchain cmake/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(cross_prefix aarch64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
