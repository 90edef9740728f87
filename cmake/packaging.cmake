# cpack -G DEB (native build) and cpack -G ZIP (Windows build), each from
# a build configured with the tests off, whose `all` is what ships:
#   cmake -S . -B build-package -DPLIM_BUILD_TESTS=OFF
#   cmake --build build-package -j2 && (cd build-package && cpack -G DEB)
# A package tells its users where to send bugs: not to the placeholder.
if(PLIM_CONTACT STREQUAL PLIM_CONTACT_PLACEHOLDER)
  message(WARNING "PLIM_CONTACT is ${PLIM_CONTACT}, a placeholder that "
          "reaches no one, and a package made from this build (cpack) would "
          "give it for bug reports: for a package, configure with "
          "-DPLIM_CONTACT=ADDRESS, the packager's address or the project's.")
endif()
set(CPACK_PACKAGE_NAME plim)
set(CPACK_PACKAGE_VENDOR "the plim authors")
set(CPACK_PACKAGE_CONTACT "${PLIM_CONTACT}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "squeeze surplus whitespace out of text files, keeping backups")
set(CPACK_PACKAGE_DESCRIPTION
    "plim rewrites every file that matches a wildcard in place, with TABs
turned into blanks, leading and trailing blanks removed and inner runs of
blanks squeezed to one, each line ended by CR LF. It first copies each file
to a backup with the extension BAK (notes.txt to notes.BAK). A second run
on the same files replaces those backups with the once-compacted text: the
originals are then gone.")
set(CPACK_STRIP_FILES ON)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  # Everything in one folder of the archive's name, so that unpacking it
  # among other files does not scatter them.
  set(CPACK_PACKAGE_FILE_NAME "plim-${PROJECT_VERSION}-win64")
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "the plim authors <${PLIM_CONTACT}>")
  # The packaging's own revision: plim_1.2.0-1_amd64.deb.
  set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
  # A new version or revision needs its entry in NEWS and in
  # changelog.Debian, or the package would carry stale changelogs.
  file(STRINGS ${PROJECT_SOURCE_DIR}/NEWS news LIMIT_COUNT 1)
  file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/changelog.Debian deb_news
       LIMIT_COUNT 1)
  if(NOT news MATCHES "^plim ${PROJECT_VERSION} ")
    message(FATAL_ERROR "NEWS starts with \"${news}\": "
            "add an entry for plim ${PROJECT_VERSION}")
  endif()
  set(deb_version ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})
  if(NOT deb_news MATCHES "^plim \\(${deb_version}\\) ")
    message(FATAL_ERROR "packaging/changelog.Debian starts with "
            "\"${deb_news}\": add an entry for ${deb_version}")
  endif()
  # The run-time libraries it really links, found by dpkg-shlibdeps.
  find_program(PLIM_DPKG_SHLIBDEPS dpkg-shlibdeps)
  if(PLIM_DPKG_SHLIBDEPS)
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  else()
    set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
  endif()
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  # The install without a component, then the Debian-only files.
  set(CPACK_INSTALL_CMAKE_PROJECTS
      "${PROJECT_BINARY_DIR};plim;ALL;/"
      "${PROJECT_BINARY_DIR};plim;plim_deb;/")
endif()
include(CPack)
