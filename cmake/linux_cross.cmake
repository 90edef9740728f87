# What the Linux cross toolchain files share: Debian's cross compiler for
# CMAKE_SYSTEM_PROCESSOR with its libraries under /usr/<triple>, and QEMU's
# user-mode emulator, through which ctest runs the target's programs here
# (qemu-<PLIM_QEMU_CPU>, where QEMU names the CPU otherwise).
set(CMAKE_SYSTEM_NAME Linux)

set(PLIM_CROSS_TRIPLE ${CMAKE_SYSTEM_PROCESSOR}-linux-gnu)
set(PLIM_CROSS_ROOT /usr/${PLIM_CROSS_TRIPLE})
set(CMAKE_C_COMPILER ${PLIM_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${PLIM_CROSS_TRIPLE}-g++)

set(CMAKE_FIND_ROOT_PATH ${PLIM_CROSS_ROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

if(NOT PLIM_QEMU_CPU)
  set(PLIM_QEMU_CPU ${CMAKE_SYSTEM_PROCESSOR})
endif()
find_program(PLIM_QEMU qemu-${PLIM_QEMU_CPU})
if(PLIM_QEMU)
  # -L: where the emulator finds the target's dynamic loader and libraries.
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PLIM_QEMU} -L ${PLIM_CROSS_ROOT})
endif()
