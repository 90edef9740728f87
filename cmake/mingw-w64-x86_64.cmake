# Cross-builds plim.exe for 64-bit Windows with Debian's MinGW-w64
# (package g++-mingw-w64-x86-64):
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(PLIM_MINGW_PREFIX x86_64-w64-mingw32)
# The POSIX thread model: GoogleTest needs std::mutex.
set(CMAKE_C_COMPILER ${PLIM_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${PLIM_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${PLIM_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${PLIM_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No MinGW run-time DLLs to ship: only Windows' own are needed.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Lets ctest run the Windows test programs here, under Wine.
find_program(PLIM_WINE NAMES wine wine64)
if(PLIM_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${PLIM_WINE})
endif()
