# Makes the catalogue's template from the texts marked in the sources (i18n/catalog.h's tr,
# trFormat, trPlural and markText, and sva7/sound's fileProblem) and, with -DMERGE=ON, brings each po/*.po up to it.
#
# usage: cmake -DROOT=<source folder> -DOUT=<template.pot> [-DMERGE=ON] -P template.cmake
cmake_minimum_required(VERSION 3.25)

if(NOT ROOT OR NOT OUT)
  message(FATAL_ERROR "usage: cmake -DROOT=<source folder> -DOUT=<template.pot> [-DMERGE=ON] -P template.cmake")
endif()
find_program(XGETTEXT xgettext REQUIRED)

# Every source of the program, its passenger display and trace, the demo and sva7-sim: a text
# marked anywhere is in the template.
file(GLOB_RECURSE sources RELATIVE "${ROOT}"
  "${ROOT}/app/*.cpp" "${ROOT}/app/*.h" "${ROOT}/link/*.cpp" "${ROOT}/link/*.h"
  "${ROOT}/platform/*.cpp" "${ROOT}/platform/*.h" "${ROOT}/tools/*.cpp" "${ROOT}/tools/*.h"
  "${ROOT}/i18n/*.cpp" "${ROOT}/i18n/*.h" "${ROOT}/sva7/*.cpp" "${ROOT}/sva7/*.h"
  "${ROOT}/common/*.cpp" "${ROOT}/common/*.h" "${ROOT}/display/*.cpp" "${ROOT}/display/*.h"
  "${ROOT}/demo/*.cpp" "${ROOT}/demo/*.h" "${ROOT}/trace/*.cpp" "${ROOT}/trace/*.h")
list(SORT sources)

execute_process(
  COMMAND ${XGETTEXT} --language=C++ --from-code=UTF-8
    # Only the project's own markers, none of gettext's defaults.
    --keyword= --keyword=tr --keyword=trFormat:1 --keyword=trPlural:1,2 --keyword=markText
    --keyword=fileProblem:1
    # trFormat's, trPlural's and fileProblem's texts go through format(), so msgfmt checks
    # that a translation has their %s directives; tr's texts are shown as they are.
    --flag=trFormat:1:c-format --flag=fileProblem:1:c-format --flag=trPlural:1:c-format
    --flag=trPlural:2:c-format
    --flag=tr:1:no-c-format
    --add-comments=TRANSLATORS: --add-location=file --sort-by-file
    --package-name=route-announcer --copyright-holder=The\ route-announcer\ developers
    --output=${OUT} ${sources}
  WORKING_DIRECTORY "${ROOT}"
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "xgettext failed (${status})")
endif()

if(MERGE)
  find_program(MSGMERGE msgmerge REQUIRED)
  file(GLOB translations "${ROOT}/po/*.po")
  foreach(po IN LISTS translations)
    execute_process(COMMAND ${MSGMERGE} --quiet --update --backup=none --add-location=file
        ${po} ${OUT}
      RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "msgmerge failed on ${po} (${status})")
    endif()
    message("${po}: merged; translate its new and fuzzy entries (docs/translations.md)")
  endforeach()
endif()
