# Compiles plim as Microsoft's compiler would, with Debian's clang-cl over
# the MinGW-w64 headers (packages clang-tools, llvm and
# g++-mingw-w64-x86-64-posix), so code that only GCC accepts, and the
# branches only MSVC takes, are caught before a Windows build meets them:
#   cmake -S . -B build-msvc -DCMAKE_TOOLCHAIN_FILE=cmake/msvc-clang-cl.cmake
#   cmake --build build-msvc --target plim_core
# Compile only: there are no Microsoft libraries here to link against.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

# Debian installs clang-cl under its version (clang-cl-14); an unversioned
# one, where there is one, is the default version.
file(GLOB PLIM_CLANG_CL_VERSIONED /usr/bin/clang-cl-[0-9]*)
list(SORT PLIM_CLANG_CL_VERSIONED COMPARE NATURAL ORDER DESCENDING)
find_program(PLIM_CLANG_CL NAMES clang-cl ${PLIM_CLANG_CL_VERSIONED} REQUIRED)
set(CMAKE_C_COMPILER ${PLIM_CLANG_CL})
set(CMAKE_CXX_COMPILER ${PLIM_CLANG_CL})
find_program(CMAKE_AR NAMES llvm-lib REQUIRED)
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# The C++ library is MinGW's libstdc++, over MinGW's C and Win32 headers:
# the newest GCC of the POSIX thread model that is installed.
file(GLOB PLIM_MINGW_GCC_DIRS /usr/lib/gcc/x86_64-w64-mingw32/*-posix)
list(SORT PLIM_MINGW_GCC_DIRS COMPARE NATURAL ORDER DESCENDING)
list(GET PLIM_MINGW_GCC_DIRS 0 PLIM_MINGW_GCC_DIR)
if(NOT EXISTS ${PLIM_MINGW_GCC_DIR}/include/c++)
  message(FATAL_ERROR "no MinGW-w64 libstdc++ (g++-mingw-w64-x86-64-posix)")
endif()
set(PLIM_MSVC_INCLUDES
  ${PLIM_MINGW_GCC_DIR}/include/c++
  ${PLIM_MINGW_GCC_DIR}/include/c++/x86_64-w64-mingw32
  ${PLIM_MINGW_GCC_DIR}/include/c++/backward
  /usr/x86_64-w64-mingw32/include)
# -imsvc puts them after clang's own headers, as system headers, whose
# warnings /W4 leaves out.  The bridge header makes the MinGW headers,
# written for GCC, acceptable to clang in MSVC mode; -Wno-#warnings
# silences their notes about a compiler they were not written for.
set(PLIM_MSVC_FLAGS "-Wno-#warnings")
foreach(dir ${PLIM_MSVC_INCLUDES})
  string(APPEND PLIM_MSVC_FLAGS " /imsvc ${dir}")
endforeach()
string(APPEND PLIM_MSVC_FLAGS " /FI${CMAKE_CURRENT_LIST_DIR}/msvc-mingw-bridge.h")
set(CMAKE_C_FLAGS_INIT "${PLIM_MSVC_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${PLIM_MSVC_FLAGS}")
