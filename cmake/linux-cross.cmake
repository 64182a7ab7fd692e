# What every static cross build for Linux shares; a toolchain file sets cross_prefix to the GNU
# triplet and CMAKE_SYSTEM_PROCESSOR, then includes this. Debian's g++-TRIPLET packages bring the
# compiler and a system root in /usr/TRIPLET. Linked statically, the programs run under
# qemu-user without a system root of their processor.
set(CMAKE_SYSTEM_NAME Linux)

find_program(CMAKE_CXX_COMPILER NAMES ${cross_prefix}-g++ ${cross_prefix}-g++-12 REQUIRED)
set(CMAKE_FIND_ROOT_PATH /usr/${cross_prefix})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
