# The manual and the documents a Debian package carries in
# share/doc/plim: the copyright in Debian's machine-readable format, the
# project's news as changelog, and the packaging's changelog.Debian, which
# only goes into the .deb.
# Debian wants them, and the manual, compressed with gzip -9n: without the
# name and time stamp the same sources give the same bytes.
find_program(PLIM_GZIP gzip)
if(NOT PLIM_GZIP)
  message(FATAL_ERROR "gzip is needed to compress the manual page; "
                      "-DPLIM_INSTALL=OFF builds plim without its documents")
endif()

configure_file(doc/plim.1.in ${PROJECT_BINARY_DIR}/plim.1 @ONLY)

# The copyright file states the licence of LICENSE, which stays the one
# place that holds it: its text indented by a blank, empty lines as " .".
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${PROJECT_SOURCE_DIR}/LICENSE)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE license)
if(NOT license MATCHES "Copyright \\(c\\) ([^\n]+)\n\n(Permission .*[^\n])\n*$")
  message(FATAL_ERROR "LICENSE: no copyright line followed by the licence text")
endif()
set(PLIM_COPYRIGHT "${CMAKE_MATCH_1}")
string(REPLACE "\n\n" "\n.\n" PLIM_LICENSE_TEXT "${CMAKE_MATCH_2}")
string(REPLACE "\n" "\n " PLIM_LICENSE_TEXT " ${PLIM_LICENSE_TEXT}")

set(PLIM_DOC_DIR ${PROJECT_BINARY_DIR}/doc)
configure_file(packaging/copyright.in ${PLIM_DOC_DIR}/copyright @ONLY)
configure_file(NEWS ${PLIM_DOC_DIR}/changelog COPYONLY)
configure_file(packaging/changelog.Debian ${PLIM_DOC_DIR}/changelog.Debian @ONLY)

set(PLIM_GZIPPED)
foreach(file ${PROJECT_BINARY_DIR}/plim.1 ${PLIM_DOC_DIR}/changelog
             ${PLIM_DOC_DIR}/changelog.Debian)
  add_custom_command(OUTPUT ${file}.gz
                     COMMAND ${PLIM_GZIP} -9nkf ${file}
                     DEPENDS ${file}
                     VERBATIM)
  list(APPEND PLIM_GZIPPED ${file}.gz)
endforeach()
add_custom_target(plim_docs ALL DEPENDS ${PLIM_GZIPPED})

install(FILES ${PROJECT_BINARY_DIR}/plim.1.gz
        DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PLIM_DOC_DIR}/copyright ${PLIM_DOC_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})
# What only the .deb carries: `cmake --install` leaves it out, cpack asks
# for it by its component.
install(FILES ${PLIM_DOC_DIR}/changelog.Debian.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT plim_deb EXCLUDE_FROM_ALL)
