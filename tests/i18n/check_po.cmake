# A translation that msgfmt accepts with its checks (format directives that match the
# text's, a whole header), with every message translated and none fuzzy, whose entries are
# the template's: none missing, none left over.
#
# usage: cmake -DPO=<lang.po> -DPOT=<template.pot> -DMSGFMT=<msgfmt> -DMSGCMP=<msgcmp> -P check_po.cmake
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND ${MSGFMT} --check --statistics --output-file=/dev/null ${PO}
  RESULT_VARIABLE status ERROR_VARIABLE report)
string(STRIP "${report}" report)
message("${report}")
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PO}: msgfmt --check failed")
endif()
# Only "N translated messages." (msgfmt adds ", N fuzzy translations" and ", N untranslated
# messages" when there are some).
if(NOT report MATCHES "(^|\n)[0-9]+ translated messages?\\.$")
  message(FATAL_ERROR "${PO}: not every message is translated, or some are fuzzy")
endif()

# Every entry of the template has a translation here; then every entry here is one of the
# template's.
execute_process(COMMAND ${MSGCMP} ${PO} ${POT} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PO}: entries of the template are missing or untranslated; run the "
    "update-translations target and translate them (docs/translations.md)")
endif()
execute_process(COMMAND ${MSGCMP} --use-untranslated --use-fuzzy ${POT} ${PO}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PO}: entries that the template no longer has; run the "
    "update-translations target (docs/translations.md)")
endif()
