# Checks of the release files, run by ctest as `cmake -P` scripts:
#   -DMODE=lint    every manual page passes `groff -man -ww -z` without a
#                  warning (ends with status 77, a skip, when groff is missing);
#   -DMODE=version the manual pages, `muffra-check --version` and the project
#                  show one version, every template placeholder was filled and
#                  the date is a calendar date.
# Inputs: PAGES (the generated pages, separated by '|'), VERSION (the
# project's), CHECK (the muffra-check executable, for MODE=version).

string(REPLACE "|" ";" PAGES "${PAGES}")
if(NOT PAGES)
  message(FATAL_ERROR "no manual pages given")
endif()

if(MODE STREQUAL "lint")
  find_program(GROFF groff)
  if(NOT GROFF)
    message("groff is missing: manual pages not checked")
    # ctest counts this status as a skip (SKIP_RETURN_CODE).
    cmake_language(EXIT 77)
  endif()
  foreach(page ${PAGES})
    execute_process(COMMAND ${GROFF} -man -ww -z ${page}
                    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT status EQUAL 0 OR NOT err STREQUAL "" OR NOT out STREQUAL "")
      message(SEND_ERROR "${page}: groff -man -ww -z: status ${status}\n${err}${out}")
    endif()
  endforeach()
elseif(MODE STREQUAL "version")
  execute_process(COMMAND ${CHECK} --version RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REPLACE "\r" "" out "${out}")
  if(NOT status EQUAL 0 OR NOT err STREQUAL "")
    message(SEND_ERROR "muffra-check --version: status ${status}, standard error '${err}'")
  endif()
  # The GNU form: name (package) version, then a line on what it is.
  if(NOT out MATCHES "^muffra-check \\(Muffra\\) ([^\n]+)\n[^\n]+\n$")
    message(SEND_ERROR "muffra-check --version: not in the form 'muffra-check (Muffra) VERSION' and one line:\n${out}")
  elseif(NOT CMAKE_MATCH_1 STREQUAL VERSION)
    message(SEND_ERROR "muffra-check --version shows ${CMAKE_MATCH_1}, the project is ${VERSION}")
  endif()
  foreach(page ${PAGES})
    file(READ ${page} text)
    if(text MATCHES "@[A-Za-z_]+@")
      message(SEND_ERROR "${page}: placeholder ${CMAKE_MATCH_0} left unfilled")
    endif()
    if(NOT text MATCHES "^\\.TH [^ ]+ 1 \"([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])\" \"Muffra ([^\"]+)\"")
      message(SEND_ERROR "${page}: the title line is not '.TH NAME 1 \"YYYY-MM-DD\" \"Muffra VERSION\" ...'")
      continue()
    endif()
    if(CMAKE_MATCH_2 LESS 1 OR CMAKE_MATCH_2 GREATER 12 OR CMAKE_MATCH_3 LESS 1 OR CMAKE_MATCH_3 GREATER 31)
      message(SEND_ERROR "${page}: ${CMAKE_MATCH_1}-${CMAKE_MATCH_2}-${CMAKE_MATCH_3} is no date")
    endif()
    if(NOT CMAKE_MATCH_4 STREQUAL VERSION)
      message(SEND_ERROR "${page}: shows version ${CMAKE_MATCH_4}, the project is ${VERSION}")
    endif()
  endforeach()
else()
  message(FATAL_ERROR "MODE must be lint or version")
endif()
