# po/route-announcer.pot is up to date with the sources: every text marked there has an
# entry, and every entry still has a marked text.
#
# usage: cmake -DROOT=<source folder> -DWORK=<folder> -DMSGCMP=<msgcmp> -P check_template.cmake
cmake_minimum_required(VERSION 3.25)

set(fresh ${WORK}/sources.pot)
execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${ROOT} -DOUT=${fresh}
    -P ${ROOT}/po/template.cmake
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the template could not be made from the sources")
endif()
set(committed ${ROOT}/po/route-announcer.pot)
execute_process(COMMAND ${MSGCMP} --use-untranslated ${committed} ${fresh} RESULT_VARIABLE missing)
execute_process(COMMAND ${MSGCMP} --use-untranslated ${fresh} ${committed} RESULT_VARIABLE stale)
if(NOT missing EQUAL 0)
  message(SEND_ERROR "po/route-announcer.pot lacks texts marked in the sources")
endif()
if(NOT stale EQUAL 0)
  message(SEND_ERROR "po/route-announcer.pot has entries whose texts the sources no longer mark")
endif()
if(NOT missing EQUAL 0 OR NOT stale EQUAL 0)
  message(FATAL_ERROR "run the update-translations target and translate what is new "
    "(docs/translations.md)")
endif()
message("po/route-announcer.pot holds the sources' marked texts")
