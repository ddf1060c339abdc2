# Installation and the Debian package: the programs, their manual pages, the
# documentation with the wiring examples, and the sample data that
# mirasample reads (PREFIX/share/mira/samples).
#
#   cmake --install build --prefix /usr          (DESTDIR=... honoured)
#   cpack --config build/CPackConfig.cmake -G DEB

include(GNUInstallDirs)

foreach(program mirabend miraconv miraback miradump mirasample miracheck mira-door-standin
        miraline)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

# Manual pages and the changelog are installed compressed (gzip -9n: no
# name or time stamp, so the same source gives the same package).
find_program(MIRA_GZIP gzip REQUIRED)
set(MIRA_PACKAGE_DIR ${CMAKE_BINARY_DIR}/package-files)
set(MIRA_COMPRESSED)
function(mira_compressed source name)
  add_custom_command(OUTPUT ${MIRA_PACKAGE_DIR}/${name}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${MIRA_PACKAGE_DIR}/${name}
    COMMAND ${MIRA_GZIP} -9nf ${MIRA_PACKAGE_DIR}/${name}
    DEPENDS ${source} VERBATIM)
  set(MIRA_COMPRESSED ${MIRA_COMPRESSED} ${MIRA_PACKAGE_DIR}/${name}.gz PARENT_SCOPE)
endfunction()
file(GLOB MIRA_MAN_PAGES ${CMAKE_SOURCE_DIR}/man/*.1)
set(MIRA_MAN_PAGES_GZ)
foreach(page ${MIRA_MAN_PAGES})
  get_filename_component(name ${page} NAME)
  mira_compressed(${page} ${name})
  list(APPEND MIRA_MAN_PAGES_GZ ${MIRA_PACKAGE_DIR}/${name}.gz)
endforeach()
mira_compressed(${CMAKE_SOURCE_DIR}/cmake/debian/changelog changelog)
add_custom_target(mira_package_files ALL DEPENDS ${MIRA_COMPRESSED})
install(FILES ${MIRA_MAN_PAGES_GZ} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

# The licence in Debian's copyright format, made from LICENSE.
file(READ ${CMAKE_SOURCE_DIR}/LICENSE MIRA_LICENSE)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" _ "${MIRA_LICENSE}")
set(MIRA_COPYRIGHT_HOLDER "${CMAKE_MATCH_1}")
# The text after the title and the copyright line, each line indented, an
# empty line written as " .".
string(REGEX REPLACE "^[^\n]*\n\n[^\n]*\n\n" "" MIRA_LICENSE "${MIRA_LICENSE}")
string(REGEX REPLACE "\n$" "" MIRA_LICENSE "${MIRA_LICENSE}")
string(REPLACE "\n\n" "\n.\n" MIRA_LICENSE "${MIRA_LICENSE}")
string(REPLACE "\n" "\n " MIRA_LICENSE "${MIRA_LICENSE}")
set(MIRA_COPYRIGHT "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: mira
Upstream-Contact: mira developers <mira@users.noreply.invalid>

Files: *
Copyright: ${MIRA_COPYRIGHT_HOLDER}
License: Expat
 ${MIRA_LICENSE}
")
file(WRITE ${MIRA_PACKAGE_DIR}/copyright "${MIRA_COPYRIGHT}")
install(FILES ${MIRA_PACKAGE_DIR}/copyright ${MIRA_PACKAGE_DIR}/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

file(GLOB MIRA_DOCS ${CMAKE_SOURCE_DIR}/docs/*.md)
install(FILES README.md ${MIRA_DOCS} DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY contrib/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples USE_SOURCE_PERMISSIONS
        PATTERN ".gitattributes" EXCLUDE PATTERN ".editorconfig" EXCLUDE)
install(FILES samples/levels.txt samples/users.txt samples/nodes.txt
        DESTINATION ${CMAKE_INSTALL_DATADIR}/mira/samples)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME mira)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "ProDOOR for OPUS, Maximus and RBBS callers: bridge, converter and updater")
set(CPACK_PACKAGE_DESCRIPTION
    "Three programs that let the callers of an OPUS 1.10, Maximus 1.00/1.02 or\n\
RBBS 17.2 board use ProDOOR, a door for PCBoard 14.x: miraconv builds the\n\
PCBoard users file and index from the BBS user file, mirabend hands a caller\n\
to the door, miraback carries the results back. With miradump, an inspection\n\
tool for the record files, miracheck, which checks a node's set-up,\n\
mirasample, which writes sample boards, and mira-door-standin, a stand-in\n\
for the door to try the wiring with.")
set(CPACK_PACKAGE_CONTACT "mira developers <mira@users.noreply.invalid>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "mira developers <mira@users.noreply.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
find_program(MIRA_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(MIRA_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
include(CPack)
