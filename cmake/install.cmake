# Installation and the Debian package: the programs, their manual pages, the
# documentation with the wiring examples, and the sample data that
# mirasample reads (PREFIX/share/mira/samples).
#
#   cmake --install build --prefix /usr          (DESTDIR=... honoured)
#   cpack --config build/CPackConfig.cmake -G DEB

include(GNUInstallDirs)

foreach(program mirabend miraconv miraback miradump mirasample miracheck)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

file(GLOB MIRA_MAN_PAGES ${CMAKE_SOURCE_DIR}/man/*.1)
install(FILES ${MIRA_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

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
tool for the record files, miracheck, which checks a node's set-up, and\n\
mirasample, which writes sample boards.")
set(CPACK_PACKAGE_CONTACT "mira project maintainers (see README)")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "mira project maintainers (see README)")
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
