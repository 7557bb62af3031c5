# Checks of the release files, run by ctest as `cmake -P` scripts:
#   -DMODE=lint    every manual page passes `groff -man -ww -z` without a
#                  warning (ends with status 77, a skip, when groff is missing);
#   -DMODE=version the manual pages, `muffra-check --version` and the project
#                  show one version, every template placeholder was filled and
#                  the date is a calendar date;
#   -DMODE=statements what the pages say that a run can show: the options of
#                  each program's --help are those of its page's SYNOPSIS and
#                  OPTIONS, both ways; every exit status its EXIT STATUS lists
#                  is one that a run below ends with, and every status those
#                  runs end with is listed.
# Inputs: PAGES (the generated pages, separated by '|'), VERSION (the
# project's), CHECK (the muffra-check executable, for MODE=version and
# statements), FILTER (the muffra executable) and SCRATCH (an empty folder of
# its own) for MODE=statements.
cmake_minimum_required(VERSION 3.20)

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
elseif(MODE STREQUAL "statements")
  # The sections of a page's source named by the regular expression HEADS,
  # with groff's \- read as -.
  function(page_sections page heads out)
    file(READ ${page} text)
    string(REPLACE "\\-" "-" text "${text}")
    # Neither ';' nor brackets may split or join the list of sections.
    string(REGEX REPLACE "[][;]" " " text "${text}")
    string(REGEX MATCHALL "\n\\.SH [^\n]+\n([^\n]|\n[^.]|\n\\.[^S]|\n\\.S[^H])*" sections "${text}")
    set(kept "")
    foreach(section IN LISTS sections)
      if(section MATCHES "^\n\\.SH (${heads})\n")
        string(APPEND kept "${section}")
      endif()
    endforeach()
    set(${out} "${kept}" PARENT_SCOPE)
  endfunction()
  # The long options named in `text`, sorted, without those of another
  # program (`muffra-check --where` in muffra's help, `cmake --install`).
  function(options_in text out)
    string(REGEX REPLACE "(muffra-check|cmake) +--[a-z-]+" "" text "${text}")
    string(REGEX MATCHALL "--[a-z][a-z-]*" options "${text}")
    list(REMOVE_DUPLICATES options)
    list(SORT options)
    set(${out} "${options}" PARENT_SCOPE)
  endfunction()

  file(REMOVE_RECURSE ${SCRATCH})
  file(MAKE_DIRECTORY ${SCRATCH}/bad ${SCRATCH}/empty)
  file(WRITE ${SCRATCH}/bad/MuffraLinesRE.txt "(unclosed")
  file(WRITE ${SCRATCH}/input.txt "a line\n")
  # Runs that end with each status the programs have: name;arguments...;
  # where its input comes from and its output goes.
  set(muffra_runs "0:input.txt:out:" "2:input.txt:/dev/full:" "2:.:out:" "126:input.txt:out:--|${SCRATCH}"
      "127:input.txt:out:--|${SCRATCH}/no-such-command")
  set(muffra-check_runs "0:input.txt:out:--version" "1:input.txt:out:--lists|${SCRATCH}/bad"
      "1:input.txt:out:--lists|${SCRATCH}/empty" "2:input.txt:out:--nosuch" "2:input.txt:out:--lists|${SCRATCH}/input.txt"
      "2:input.txt:/dev/full:--version" "2:.:out:--explain")

  foreach(program muffra muffra-check)
    if(program STREQUAL "muffra")
      set(exe ${FILTER})
    else()
      set(exe ${CHECK})
    endif()
    set(page "")
    foreach(candidate ${PAGES})
      get_filename_component(name ${candidate} NAME)
      if(name STREQUAL "${program}.1")
        set(page ${candidate})
      endif()
    endforeach()
    if(NOT page)
      message(SEND_ERROR "no manual page ${program}.1 among ${PAGES}")
      continue()
    endif()

    execute_process(COMMAND ${exe} --help RESULT_VARIABLE status OUTPUT_VARIABLE help ERROR_VARIABLE err)
    if(NOT status EQUAL 0)
      message(SEND_ERROR "${program} --help: status ${status} ${err}")
    endif()
    options_in("${help}" help_options)
    page_sections(${page} "SYNOPSIS|OPTIONS" text)
    options_in("${text}" page_options)
    if(NOT help_options STREQUAL page_options)
      message(SEND_ERROR "${program}: --help names the options '${help_options}', its page '${page_options}'")
    endif()

    page_sections(${page} "EXIT STATUS" text)
    string(REGEX MATCHALL "\\.TP\n\\.B [0-9]+\n" listed "${text}")
    string(REGEX REPLACE "[^0-9;]" "" listed "${listed}")
    list(REMOVE_DUPLICATES listed)
    list(SORT listed)
    set(seen "")
    foreach(run IN LISTS ${program}_runs)
      string(REPLACE ":" ";" fields "${run}")
      list(GET fields 0 expected)
      list(GET fields 1 input)
      list(GET fields 2 output)
      list(GET fields 3 arguments)
      string(REPLACE "|" ";" arguments "${arguments}")
      if(NOT output STREQUAL "/dev/full")
        set(output ${SCRATCH}/out)
      endif()
      if(output STREQUAL "/dev/full" AND NOT EXISTS /dev/full)
        continue()
      endif()
      execute_process(COMMAND ${exe} ${arguments} INPUT_FILE ${SCRATCH}/${input} OUTPUT_FILE ${output}
                      RESULT_VARIABLE status ERROR_VARIABLE err)
      if(NOT status STREQUAL expected)
        message(SEND_ERROR "${program} ${arguments} < ${input} > ${output}: status ${status}, expected ${expected} ${err}")
      endif()
      list(APPEND seen ${status})
    endforeach()
    list(REMOVE_DUPLICATES seen)
    list(SORT seen)
    if(NOT listed STREQUAL seen)
      message(SEND_ERROR "${program}(1) lists the exit statuses '${listed}'; its runs end with '${seen}'")
    endif()
  endforeach()
else()
  message(FATAL_ERROR "MODE must be lint, version or statements")
endif()
