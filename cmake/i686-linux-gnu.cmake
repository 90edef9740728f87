# Cross-builds plim for 32-bit x86 Linux with Debian's cross compiler
# (package g++-i686-linux-gnu); ctest runs its tests under QEMU (qemu-i386,
# package qemu-user).  Its off_t and time_t would be 32 bits wide without
# the 64-bit offsets and times every POSIX build asks for:
#   cmake -S . -B build-i686 -DCMAKE_TOOLCHAIN_FILE=cmake/i686-linux-gnu.cmake
set(CMAKE_SYSTEM_PROCESSOR i686)
set(PLIM_QEMU_CPU i386)
include(${CMAKE_CURRENT_LIST_DIR}/linux_cross.cmake)
