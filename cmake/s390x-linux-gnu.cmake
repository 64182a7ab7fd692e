# Cross-compiles a big-endian Linux build for IBM Z with Debian's g++-s390x-linux-gnu, linked
# statically so that qemu-s390x (Debian's qemu-user) runs it without an s390x system root.
#   cmake -S . -B build-s390x --toolchain cmake/s390x-linux-gnu.cmake
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)

set(s390x_prefix s390x-linux-gnu)
find_program(CMAKE_CXX_COMPILER NAMES ${s390x_prefix}-g++ ${s390x_prefix}-g++-12 REQUIRED)
set(CMAKE_FIND_ROOT_PATH /usr/${s390x_prefix})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
