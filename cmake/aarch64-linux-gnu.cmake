# Cross-builds plim for 64-bit ARM Linux with Debian's cross compiler
# (package g++-aarch64-linux-gnu); ctest runs its tests under QEMU (package
# qemu-user):
#   cmake -S . -B build-arm64 -DCMAKE_TOOLCHAIN_FILE=cmake/aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_PROCESSOR aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux_cross.cmake)
