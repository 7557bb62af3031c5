# Packages made by CPack from the install rules (scripts/package runs it):
#   Linux:   muffra_VERSION_ARCH.deb (installs under /usr, dependencies
#            computed by dpkg-shlibdeps) and muffra-VERSION-linux-ARCH.tar.gz;
#   Windows: muffra-VERSION-win64.zip from the MinGW-w64 cross build.
# Executables are stripped in every package. The README and the example lists
# go to the documentation folder (share/doc/muffra; on Windows the top of the
# archive), never beside the programs, where a user's own lists live.

if(WIN32)
  set(MUFFRA_INSTALL_DOCDIR .)
else()
  set(MUFFRA_INSTALL_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/muffra)
endif()
install(FILES README.md DESTINATION ${MUFFRA_INSTALL_DOCDIR})
install(FILES examples/MuffraLines.txt examples/MuffraLinesRE.txt examples/noisy-build.log
        DESTINATION ${MUFFRA_INSTALL_DOCDIR}/examples)

set(CPACK_PACKAGE_NAME muffra)
set(CPACK_PACKAGE_VENDOR "Muffra")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "console line filter that quiets noisy command-line output")
# The long description, in lines short enough for a package listing.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
       "Muffra sits at the end of a pipe (make 2>&1 | muffra) and copies every"
       "line of its input to its output, except the lines that two list files"
       "beside the executable mark as noise: exact lines and regular"
       "expressions. muffra-check checks the lists and explains what they"
       "suppress.")
set(CPACK_PACKAGE_CONTACT "Muffra developers <muffra@localhost>")
set(CPACK_STRIP_FILES ON)
set(CPACK_OUTPUT_FILE_PREFIX ${PROJECT_BINARY_DIR}/packages)

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME muffra-${PROJECT_VERSION}-win64)
else()
  set(CPACK_GENERATOR DEB TGZ)
  string(TOLOWER "${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}" MUFFRA_PACKAGE_SYSTEM)
  set(CPACK_PACKAGE_FILE_NAME muffra-${PROJECT_VERSION}-${MUFFRA_PACKAGE_SYSTEM})
  # The .deb: muffra_VERSION_ARCH.deb, files under /usr (CPack's default for
  # it), the shared libraries the programs need turned into dependencies by
  # dpkg-shlibdeps. The .tar.gz holds the same tree (bin/, share/) under one
  # folder of its name.
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
endif()
include(CPack)
