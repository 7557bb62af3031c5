# The files installed beside the programs, and the packages made by CPack from
# the install rules (scripts/package runs it):
#   Linux:   muffra_VERSION-1_ARCH.deb (installs under /usr, dependencies
#            computed by dpkg-shlibdeps) and muffra-VERSION-linux-ARCH.tar.gz;
#   Windows: muffra-VERSION-win64.zip from the MinGW-w64 cross build.
# Executables are stripped in every package. The README, the licence and the
# example lists go to the documentation folder (share/doc/muffra; on Windows
# the top of the archive), never beside the programs, where a user's own
# lists live. The .deb is made as Debian's own checker (lintian) wants it: a
# copyright file made from LICENSE, a changelog.Debian.gz, the manual pages
# gzipped (gzip -9n: no name, no time stamp), a maintainer address of a real
# form (MUFFRA_MAINTAINER), and the system folder /etc/muffra owned by the
# package and emptied when it is purged; the changelog and the lintian
# overrides are the .deb's alone (component debian).

set(MUFFRA_MAINTAINER "Muffra developers <muffra-dev@lists.muffra.org>" CACHE STRING
    "The maintainer named in the packages: NAME <ADDRESS>")
# The .deb's revision of the project's version (VERSION-REVISION): the
# package is made from the sources, not a Debian-native one, so its
# changelog is changelog.Debian.gz.
set(MUFFRA_DEBIAN_REVISION 1)

if(WIN32)
  set(MUFFRA_INSTALL_DOCDIR .)
else()
  set(MUFFRA_INSTALL_DOCDIR ${CMAKE_INSTALL_DATAROOTDIR}/doc/muffra)
endif()
install(FILES README.md DESTINATION ${MUFFRA_INSTALL_DOCDIR})
install(FILES examples/MuffraLines.txt examples/MuffraLinesRE.txt examples/noisy-build.log
        DESTINATION ${MUFFRA_INSTALL_DOCDIR}/examples)

if(NOT WIN32)
  set(MUFFRA_PACKAGE_FILES ${PROJECT_BINARY_DIR}/package)
  file(MAKE_DIRECTORY ${MUFFRA_PACKAGE_FILES})
  # gzip -9n where there is one (every Debian has it); else the pages go
  # uncompressed, which man reads as well.
  find_program(MUFFRA_GZIP gzip)
  function(muffra_gzip source target)
    execute_process(COMMAND ${MUFFRA_GZIP} -9nc ${source} OUTPUT_FILE ${target} RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "gzip -9nc ${source} failed (${status})")
    endif()
  endfunction()

  # The manual pages (made at configure time by MuffraVersion).
  foreach(page ${MUFFRA_MAN_PAGES})
    if(MUFFRA_GZIP)
      get_filename_component(name ${page} NAME)
      muffra_gzip(${page} ${MUFFRA_PACKAGE_FILES}/${name}.gz)
      install(FILES ${MUFFRA_PACKAGE_FILES}/${name}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    else()
      install(FILES ${page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
    endif()
  endforeach()

  # copyright, in Debian's machine-readable form, the licence text (Expat is
  # Debian's name for the MIT licence) from LICENSE: its lines from the
  # permission on, each indented by one space, an empty line written " .".
  file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE MUFFRA_LICENSE_LINES)
  set(MUFFRA_LICENSE_BODY "")
  set(MUFFRA_IN_PERMISSION FALSE)
  foreach(line IN LISTS MUFFRA_LICENSE_LINES)
    if(line MATCHES "^Permission is hereby granted")
      set(MUFFRA_IN_PERMISSION TRUE)
    endif()
    if(MUFFRA_IN_PERMISSION)
      if(line STREQUAL "")
        string(APPEND MUFFRA_LICENSE_BODY " .\n")
      else()
        string(APPEND MUFFRA_LICENSE_BODY " ${line}\n")
      endif()
    endif()
  endforeach()
  file(WRITE ${MUFFRA_PACKAGE_FILES}/copyright
       "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
       "Upstream-Name: muffra\n"
       "Upstream-Contact: ${MUFFRA_MAINTAINER}\n"
       "\n"
       "Files: *\n"
       "Copyright: 2026 The Muffra developers\n"
       "License: Expat\n"
       "\n"
       "License: Expat\n"
       "${MUFFRA_LICENSE_BODY}")
  install(FILES ${MUFFRA_PACKAGE_FILES}/copyright DESTINATION ${MUFFRA_INSTALL_DOCDIR})

  # changelog.Debian.gz: one entry for this version, dated the release date
  # of the manual pages (MUFFRA_DATE), with its day of the week (Zeller).
  string(REGEX MATCH "^([0-9]+)-([0-9]+)-([0-9]+)$" _ "${MUFFRA_DATE}")
  math(EXPR year "${CMAKE_MATCH_1}")
  math(EXPR month "${CMAKE_MATCH_2}")
  math(EXPR day "${CMAKE_MATCH_3}")
  set(zyear ${year})
  set(zmonth ${month})
  if(zmonth LESS 3)
    math(EXPR zmonth "${zmonth} + 12")
    math(EXPR zyear "${zyear} - 1")
  endif()
  math(EXPR weekday "(${day} + (13 * (${zmonth} + 1)) / 5 + ${zyear} + ${zyear} / 4 - ${zyear} / 100 + ${zyear} / 400) % 7")
  math(EXPR month_index "${month} - 1")
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  list(GET months ${month_index} month_name)
  set(days Sat Sun Mon Tue Wed Thu Fri)
  list(GET days ${weekday} weekday_name)
  if(day LESS 10)
    set(day "0${day}")
  endif()
  file(WRITE ${MUFFRA_PACKAGE_FILES}/changelog.Debian
       "muffra (${PROJECT_VERSION}-${MUFFRA_DEBIAN_REVISION}) stable; urgency=medium\n"
       "\n"
       "  * Muffra ${PROJECT_VERSION}; what it does and how to use it:\n"
       "    /usr/share/doc/muffra/README.md.\n"
       "\n"
       " -- ${MUFFRA_MAINTAINER}  ${weekday_name}, ${day} ${month_name} ${year} 00:00:00 +0000\n")
  if(MUFFRA_GZIP)
    muffra_gzip(${MUFFRA_PACKAGE_FILES}/changelog.Debian ${MUFFRA_PACKAGE_FILES}/changelog.Debian.gz)
    install(FILES ${MUFFRA_PACKAGE_FILES}/changelog.Debian.gz DESTINATION ${MUFFRA_INSTALL_DOCDIR} COMPONENT debian)
  endif()

  # Debian's checker expects the first revision of a package to close the
  # bug that announced it in Debian's archive; Muffra's packages are made from
  # its sources and uploaded nowhere, so there is none.
  file(WRITE ${MUFFRA_PACKAGE_FILES}/lintian-overrides
       "# Made from the sources, not uploaded to Debian: no bug announced it.\n"
       "muffra: initial-upload-closes-no-bugs\n")
  install(FILES ${MUFFRA_PACKAGE_FILES}/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides
          RENAME muffra COMPONENT debian)

  # The system folder of the lists: for the package (prefix /usr) /etc/muffra,
  # else the prefix's etc/muffra. Made empty; the administrator's lists go
  # there. Outside the prefix it is a component apart, which the .tar.gz
  # leaves out (an archive unpacked anywhere has no /etc).
  if(CMAKE_INSTALL_FULL_SYSCONFDIR STREQUAL "${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_SYSCONFDIR}")
    install(DIRECTORY DESTINATION ${CMAKE_INSTALL_SYSCONFDIR}/muffra)
  else()
    install(DIRECTORY DESTINATION ${CMAKE_INSTALL_FULL_SYSCONFDIR}/muffra COMPONENT system)
  endif()
  # Purging the package removes the lists written there and the folder.
  file(WRITE ${MUFFRA_PACKAGE_FILES}/postrm
       "#!/bin/sh\n"
       "set -e\n"
       "if [ \"$1\" = purge ]; then\n"
       "  for name in MuffraLines.txt MuffraLinesRE.txt; do\n"
       "    rm -f \"/etc/muffra/$name\" \"/etc/muffra/$name.bak\"\n"
       "  done\n"
       "  rmdir /etc/muffra 2>/dev/null || true\n"
       "fi\n")
  file(CHMOD ${MUFFRA_PACKAGE_FILES}/postrm FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
       GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
endif()

set(CPACK_PACKAGE_NAME muffra)
set(CPACK_PACKAGE_VENDOR "Muffra")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "console line filter that quiets noisy command-line output")
# The long description, in lines short enough for a package listing.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
       "Muffra sits at the end of a pipe (make 2>&1 | muffra) and copies every"
       "line of its input to its output, except the lines that two list files"
       "mark as noise: exact lines and regular expressions. muffra-check"
       "checks the lists, explains what they suppress and writes them from"
       "presets for common build tools.")
set(CPACK_PACKAGE_CONTACT "${MUFFRA_MAINTAINER}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_OUTPUT_FILE_PREFIX ${PROJECT_BINARY_DIR}/packages)

if(WIN32)
  install(FILES LICENSE DESTINATION ${MUFFRA_INSTALL_DOCDIR})
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME muffra-${PROJECT_VERSION}-win64)
else()
  set(CPACK_GENERATOR DEB TGZ)
  string(TOLOWER "${CMAKE_SYSTEM_NAME}-${CMAKE_SYSTEM_PROCESSOR}" MUFFRA_PACKAGE_SYSTEM)
  set(CPACK_PACKAGE_FILE_NAME muffra-${PROJECT_VERSION}-${MUFFRA_PACKAGE_SYSTEM})
  # The .deb: muffra_VERSION-1_ARCH.deb, files under /usr (CPack's default for
  # it) and /etc/muffra, the shared libraries the programs need turned into
  # dependencies by dpkg-shlibdeps. The .tar.gz holds the same tree (bin/,
  # share/) under one folder of its name, without the system folder and
  # without what only Debian reads (the component debian: the changelog and
  # lintian's overrides).
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_RELEASE ${MUFFRA_DEBIAN_REVISION})
  set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${MUFFRA_MAINTAINER}")
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${MUFFRA_PACKAGE_FILES}/postrm)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
  # Per generator: the .tar.gz installs the main component only.
  file(WRITE ${MUFFRA_PACKAGE_FILES}/CPackProject.cmake
       "if(CPACK_GENERATOR STREQUAL \"TGZ\")\n"
       "  set(CPACK_INSTALL_CMAKE_PROJECTS \"${PROJECT_BINARY_DIR};${PROJECT_NAME};Unspecified;/\")\n"
       "endif()\n")
  set(CPACK_PROJECT_CONFIG_FILE ${MUFFRA_PACKAGE_FILES}/CPackProject.cmake)
endif()
include(CPack)
