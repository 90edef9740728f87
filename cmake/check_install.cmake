# Installs the build into a scratch prefix and checks that exactly the
# program, its manual and its documents land there: no file that only the
# .deb carries.
set(prefix ${BUILD_DIR}/install-check)
file(REMOVE_RECURSE ${prefix})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE ${prefix} ${prefix}/*)
list(SORT installed)
set(expected
    bin/plim
    share/doc/plim/changelog.gz
    share/doc/plim/copyright
    share/man/man1/plim.1.gz)
if(NOT installed STREQUAL expected)
  message(FATAL_ERROR "installed: ${installed}\nexpected: ${expected}")
endif()
execute_process(COMMAND ${prefix}/bin/plim --version OUTPUT_VARIABLE version)
if(NOT version STREQUAL "plim ${VERSION}\n")
  message(FATAL_ERROR "installed plim --version says: ${version}")
endif()
file(REMOVE_RECURSE ${prefix})
