# Cross-builds plim for IBM Z Linux, a big-endian CPU, with Debian's cross
# compiler (package g++-s390x-linux-gnu); ctest runs its tests under QEMU
# (package qemu-user):
#   cmake -S . -B build-s390x -DCMAKE_TOOLCHAIN_FILE=cmake/s390x-linux-gnu.cmake
set(CMAKE_SYSTEM_PROCESSOR s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux_cross.cmake)
