# Cross-compiles a big-endian Linux build for IBM Z with Debian's g++-s390x-linux-gnu, linked
# statically so that qemu-s390x (Debian's qemu-user) runs it without an s390x system root.
#   cmake -S . -B build-s390x --toolchain cmake/s390x-linux-gnu.cmake
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(cross_prefix s390x-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
