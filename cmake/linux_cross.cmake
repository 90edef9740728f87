# What the Linux cross toolchain files share: Debian's cross compiler for
# CMAKE_SYSTEM_PROCESSOR with its libraries under /usr/<triple>, and QEMU's
# user-mode emulator, through which ctest runs the target's programs here.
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

find_program(PLIM_QEMU qemu-${CMAKE_SYSTEM_PROCESSOR})
if(PLIM_QEMU)
  # -L: where the emulator finds the target's dynamic loader and libraries.
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PLIM_QEMU} -L ${PLIM_CROSS_ROOT})
endif()
