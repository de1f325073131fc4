# Shows that check_includes.cmake catches what it is there for: it runs on a
# small tree with one offence of each kind, and with none.
#
# usage: cmake -DWORK=<folder> -P check_includes_test.cmake
# The sample tree goes into a folder of its own under WORK, removed at the end.
cmake_minimum_required(VERSION 3.25)

if(NOT WORK)
  message(FATAL_ERROR "usage: cmake -DWORK=<folder> -P check_includes_test.cmake")
endif()
string(RANDOM LENGTH 12 run)
set(WORK "${WORK}/tree-${run}")
set(checker "${CMAKE_CURRENT_LIST_DIR}/check_includes.cmake")

# path, then its lines ("|" for a line break)
set(tree
  "app/form1.h" "#include \"link/board_link.h\"|#include \"platform/api/window_services.h\""
  "app/form1.cpp" "#include \"app/form1.h\""
  "app/main.cpp" "#include \"app/form1.h\"|#include \"platform/drivers/qt/qt_platform.h\"|#include \"version.h\""
  "link/board_link.h" "#include <string>|#include \"platform/api/serial_control.h\""
  "link/wire_protocol.h" "#include <string>"
  "platform/api/serial_control.h" "#include <string>"
  "platform/api/window_services.h" ""
  "platform/drivers/qt/qt_platform.h" "#include \"platform/api/window_services.h\""
  "platform/drivers/qt/qt_window.h" "#include <QWidget>|#include \"platform/api/window_services.h\""
  "platform/drivers/simulated/sim_platform.h" "#include \"platform/api/serial_control.h\""
  "platform/host/trace.h" ""
  "platform/os/port_naming.h" "#pragma once"
  "platform/os/linux/serial_driver.cpp" "#include \"platform/host/trace.h\""
  "platform/os/windows/wide_text.cpp" "#ifdef _WIN32|#endif"
  "platform/drivers/qt/qt_port.cpp" "#if defined(Q_OS_LINUX) || defined(__linux__)|#endif"
  "platform/drivers/win32/win32_platform.h" ""
  "platform/host/trace_sink.h" ""
  "trace/trace.h" "#include \"platform/host/trace_sink.h\""
  "trace/linux/trace_file.cpp" "#include <unistd.h>|#include \"trace/trace.h\""
  "sva7/transcript.h" ""
  "sva7/sensor_report.h" ""
  "sva7/board/board_model.h" ""
  "sva7/board/board_model.cpp" "#include \"sva7/sensor_report.h\""
  "sva7/board/board_options.cpp" "#include \"sva7/board/board_model.h\"|#include \"i18n/catalog.h\"|#include \"route_table.h\""
  "sva7/sound/sound_format.h" "#include <cstdio>"
  "demo/demo_board.h" "#include \"sva7/board/board_model.h\"|#include \"sva7/transcript.h\""
  "demo/demo_sounds.h" "#include \"demo/demo_board.h\"|#include \"sva7/sound/sound_format.h\""
  "demo/windows/demo_main.cpp" "#include <windows.h>|#include \"app/form1.h\"|#include \"demo/demo_sounds.h\"|#include \"platform/drivers/win32/win32_platform.h\""
  "console/console_companion.cpp" "#include <windows.h>"
  "tools/sound/sound_files.h" "#include \"sva7/board/board_model.h\""
  "tools/sound/sound_check.cpp" "#include \"tools/sound/sound_files.h\"|#include \"route_table.h\""
  "app/play_lists.h" "#include <string_view>"
  "tools/sva7-sim/main.cpp" "#include \"tools/sound/sound_files.h\"|#include \"sva7/transcript.h\""
  "platform/drivers/win32/win32_window.h" "#include <windows.h>|#include \"platform/api/window_services.h\""
  "platform/host/route_observer.h" ""
  "display/passenger_display.h" "#include \"platform/host/route_observer.h\""
  "display/qt/qt_display.h" "#include <QWidget>|#include \"display/passenger_display.h\""
  "display/win32/win32_display.h" "#include <windows.h>|#include \"display/passenger_display.h\""
  "platform/drivers/qt/qt_platform.cpp" "#include \"display/qt/qt_display.h\""
  "tests/form1_test.cpp" "#include \"app/form1.h\"|#include \"platform/drivers/qt/qt_window.h\"|#include \"helper.h\""
  "tests/helper.h" "#include \"platform/drivers/simulated/sim_platform.h\""
  "bench/bench.cpp" "#include \"tests/helper.h\""
  "i18n/catalog.h" ""
  "i18n/mo_catalog.h" ""
  "i18n/catalog.cpp" "#include \"i18n/catalog.h\"|#include \"i18n/mo_catalog.h\""
  "i18n/user_language_windows.cpp" "#include <windows.h>|#include \"i18n/catalog.h\""
  "link/receive_path.cpp" "#include \"i18n/catalog.h\"")

# path, a line added to it, what the check says about it ("|" between lines)
set(offences
  "app/form1.cpp" "#include \"platform/drivers/qt/qt_window.h\"" "app/form1.cpp:2: includes platform/drivers/qt/qt_window.h, which app/ may not use|app/form1.cpp: includes <QWidget> through platform/drivers/qt/qt_window.h: no Qt in app/"
  "app/form1.cpp" "#include \"sva7/board/board_model.h\"" "app/form1.cpp:2: includes sva7/board/board_model.h, which app/ may not use"
  "app/main.cpp" "#include \"platform/drivers/simulated/sim_platform.h\"" "app/main.cpp:4: includes platform/drivers/simulated/sim_platform.h, which app/main.cpp may not use"
  "link/board_link.h" "#include \"app/form1.h\"" "link/board_link.h:3: includes app/form1.h, which link/ may not use"
  "link/board_link.h" "#include \"platform/drivers/simulated/sim_platform.h\"" "link/board_link.h:3: includes platform/drivers/simulated/sim_platform.h, which link/ may not use"
  "link/board_link.h" "#include \"board_link_detail.h\"" "link/board_link.h:3: \"board_link_detail.h\" is no file of the project"
  "platform/api/serial_control.h" "#include \"link/wire_protocol.h\"" "platform/api/serial_control.h:2: includes link/wire_protocol.h, which platform/api/ may not use"
  "platform/drivers/simulated/sim_platform.h" "#include \"platform/drivers/qt/qt_window.h\"" "platform/drivers/simulated/sim_platform.h:2: includes platform/drivers/qt/qt_window.h, which platform/drivers/simulated/ may not use|platform/drivers/simulated/sim_platform.h: includes <QWidget> through platform/drivers/qt/qt_window.h: no Qt in platform/drivers/simulated/"
  "platform/drivers/qt/qt_window.h" "#include \"platform/drivers/simulated/sim_platform.h\"" "platform/drivers/qt/qt_window.h:3: includes platform/drivers/simulated/sim_platform.h, which platform/drivers/qt/ may not use"
  "platform/drivers/win32/win32_platform.h" "#include \"platform/drivers/qt/qt_platform.h\"" "platform/drivers/win32/win32_platform.h:2: includes platform/drivers/qt/qt_platform.h, which platform/drivers/win32/ may not use"
  "platform/drivers/win32/win32_platform.h" "#include \"platform/os/linux/serial_driver.cpp\"" "platform/drivers/win32/win32_platform.h:2: includes platform/os/linux/serial_driver.cpp, which platform/drivers/win32/ may not use"
  "platform/host/trace.h" "#include <unistd.h>" "platform/host/trace.h:2: includes <unistd.h>: no operating system's header in platform/host/"
  "platform/host/trace.h" "#include <sys/stat.h>" "platform/host/trace.h:2: includes <sys/stat.h>: no operating system's header in platform/host/"
  "platform/host/trace.h" "#ifdef _WIN32" "platform/host/trace.h:2: names _WIN32: no operating system's conditional in platform/host/"
  "app/form1.cpp" "#if defined(Q_OS_LINUX)" "app/form1.cpp:2: names Q_OS_LINUX: no operating system's conditional in app/"
  "app/main.cpp" "#elif __linux__" "app/main.cpp:4: names __linux__: no operating system's conditional in app/main.cpp"
  "platform/os/port_naming.h" "#ifndef _WIN32" "platform/os/port_naming.h:2: names _WIN32: no operating system's conditional in platform/os/"
  "platform/host/trace.h" "#include \"platform/os/linux/serial_driver.cpp\"" "platform/host/trace.h:2: includes platform/os/linux/serial_driver.cpp, which platform/host/ may not use"
  "platform/os/linux/serial_driver.cpp" "#include \"platform/drivers/qt/qt_platform.h\"" "platform/os/linux/serial_driver.cpp:2: includes platform/drivers/qt/qt_platform.h, which platform/os/linux/ may not use"
  "platform/os/linux/serial_driver.cpp" "#include <QString>" "platform/os/linux/serial_driver.cpp: includes <QString>: no Qt in platform/os/linux/"
  "app/form1.cpp" "#include \"demo/demo_board.h\"" "app/form1.cpp:2: includes demo/demo_board.h, which app/ may not use"
  "app/main.cpp" "#include \"tools/sound/sound_files.h\"" "app/main.cpp:4: includes tools/sound/sound_files.h, which app/main.cpp may not use"
  "link/board_link.h" "#include \"sva7/board/board_model.h\"" "link/board_link.h:3: includes sva7/board/board_model.h, which link/ may not use"
  "platform/drivers/win32/win32_platform.h" "#include \"demo/demo_board.h\"" "platform/drivers/win32/win32_platform.h:2: includes demo/demo_board.h, which platform/drivers/win32/ may not use"
  "demo/demo_board.h" "#include <windows.h>" "demo/demo_board.h:3: includes <windows.h>: no operating system's header in demo/"
  "demo/demo_board.h" "#include \"tools/sound/sound_files.h\"" "demo/demo_board.h:3: includes tools/sound/sound_files.h, which demo/ may not use"
  "demo/demo_board.h" "#include \"demo/windows/demo_main.cpp\"" "demo/demo_board.h:3: includes demo/windows/demo_main.cpp, which demo/ may not use"
  "demo/demo_sounds.h" "#include \"platform/drivers/win32/win32_platform.h\"" "demo/demo_sounds.h:3: includes platform/drivers/win32/win32_platform.h, which demo/ may not use"
  "demo/windows/demo_main.cpp" "#include \"platform/drivers/win32/win32_window.h\"" "demo/windows/demo_main.cpp:5: includes platform/drivers/win32/win32_window.h, which demo/windows/ may not use"
  "demo/windows/demo_main.cpp" "#include \"tools/sound/sound_files.h\"" "demo/windows/demo_main.cpp:5: includes tools/sound/sound_files.h, which demo/windows/ may not use"
  "console/console_companion.cpp" "#include \"platform/drivers/win32/win32_platform.h\"" "console/console_companion.cpp:2: includes platform/drivers/win32/win32_platform.h, which console/ may not use"
  "sva7/sound/sound_format.h" "#include \"sva7/board/board_model.h\"" "sva7/sound/sound_format.h:2: includes sva7/board/board_model.h, which sva7/sound/ may not use"
  "sva7/sound/sound_format.h" "#include <unistd.h>" "sva7/sound/sound_format.h:2: includes <unistd.h>: no operating system's header in sva7/sound/"
  "sva7/transcript.h" "#include \"sva7/board/board_model.h\"" "sva7/transcript.h:2: includes sva7/board/board_model.h, which sva7/ may not use"
  "sva7/board/board_model.cpp" "#include \"link/wire_protocol.h\"" "sva7/board/board_model.cpp:2: includes link/wire_protocol.h, which sva7/board/ may not use"
  "sva7/board/board_model.cpp" "#include \"platform/host/trace.h\"" "sva7/board/board_model.cpp:2: includes platform/host/trace.h, which sva7/board/ may not use"
  "sva7/board/board_model.cpp" "#include \"link/board_link.h\"" "sva7/board/board_model.cpp:2: includes link/board_link.h, which sva7/board/ may not use"
  "sva7/board/board_model.cpp" "#include \"tests/helper.h\"" "sva7/board/board_model.cpp:2: includes tests/helper.h, which sva7/board/ may not use"
  "sva7/board/board_model.cpp" "#include \"tools/sound/sound_files.h\"" "sva7/board/board_model.cpp:2: includes tools/sound/sound_files.h, which sva7/board/ may not use"
  "sva7/board/board_model.cpp" "#include \"demo/demo_board.h\"" "sva7/board/board_model.cpp:2: includes demo/demo_board.h, which sva7/board/ may not use"
  "tools/sound/sound_files.h" "#include \"tools/sva7-sim/main.cpp\"" "tools/sound/sound_files.h:2: includes tools/sva7-sim/main.cpp, which tools/sound/ may not use"
  "tools/sva7-sim/main.cpp" "#include \"link/board_link.h\"" "tools/sva7-sim/main.cpp:3: includes link/board_link.h, which tools/sva7-sim/ may not use"
  "tools/sound/sound_files.h" "#include \"app/play_lists.h\"" "tools/sound/sound_files.h:2: includes app/play_lists.h, which tools/sound/ may not use"
  "tools/sva7-sim/main.cpp" "#include \"app/play_lists.h\"" "tools/sva7-sim/main.cpp:3: includes app/play_lists.h, which tools/sva7-sim/ may not use"
  "link/board_link.h" "#include \"route_table.h\"" "link/board_link.h:3: includes generated/route_table.h, which link/ may not use"
  "sva7/transcript.h" "#include \"route_table.h\"" "sva7/transcript.h:2: includes generated/route_table.h, which sva7/ may not use"
  "demo/demo_board.h" "#include \"route_table.h\"" "demo/demo_board.h:3: includes generated/route_table.h, which demo/ may not use"
  "tools/sva7-sim/main.cpp" "#include <QCoreApplication>" "tools/sva7-sim/main.cpp: includes <QCoreApplication>: no Qt in tools/sva7-sim/"
  "platform/drivers/win32/win32_window.h" "#include \"platform/drivers/qt/qt_window.h\"" "platform/drivers/win32/win32_window.h:3: includes platform/drivers/qt/qt_window.h, which platform/drivers/win32/ may not use|platform/drivers/win32/win32_window.h: includes <QWidget> through platform/drivers/qt/qt_window.h: no Qt in platform/drivers/win32/"
  "platform/drivers/win32/win32_window.h" "#include \"platform/drivers/simulated/sim_platform.h\"" "platform/drivers/win32/win32_window.h:3: includes platform/drivers/simulated/sim_platform.h, which platform/drivers/win32/ may not use"
  "platform/api/window_services.h" "#include \"platform/host/trace.h\"" "platform/api/window_services.h:2: includes platform/host/trace.h, which platform/api/ may not use"
  "platform/host/trace.h" "#include \"platform/drivers/simulated/sim_platform.h\"" "platform/host/trace.h:2: includes platform/drivers/simulated/sim_platform.h, which platform/host/ may not use"
  "link/board_link.h" "#include \"platform/host/trace.h\"" "link/board_link.h:3: includes platform/host/trace.h, which link/ may not use"
  "sva7/transcript.h" "#include \"platform/host/trace.h\"" "sva7/transcript.h:2: includes platform/host/trace.h, which sva7/ may not use"
  "platform/drivers/simulated/sim_platform.h" "#include \"platform/os/linux/serial_driver.cpp\"" "platform/drivers/simulated/sim_platform.h:2: includes platform/os/linux/serial_driver.cpp, which platform/drivers/simulated/ may not use"
  "platform/drivers/simulated/sim_platform.h" "#include <windows.h>" "platform/drivers/simulated/sim_platform.h:2: includes <windows.h>: no operating system's header in platform/drivers/simulated/"
  "platform/host/trace_sink.h" "#include \"trace/trace.h\"" "platform/host/trace_sink.h:2: includes trace/trace.h, which platform/host/ may not use"
  "app/form1.cpp" "#include \"trace/trace.h\"" "app/form1.cpp:2: includes trace/trace.h, which app/ may not use"
  "platform/drivers/qt/qt_window.h" "#include \"trace/trace.h\"" "platform/drivers/qt/qt_window.h:3: includes trace/trace.h, which platform/drivers/qt/ may not use"
  "trace/trace.h" "#include <unistd.h>" "trace/trace.h:2: includes <unistd.h>: no operating system's header in trace/"
  "trace/trace.h" "#include \"platform/drivers/qt/qt_platform.h\"" "trace/trace.h:2: includes platform/drivers/qt/qt_platform.h, which trace/ may not use"
  "trace/linux/trace_file.cpp" "#include \"platform/os/linux/serial_driver.cpp\"" "trace/linux/trace_file.cpp:3: includes platform/os/linux/serial_driver.cpp, which trace/linux/ may not use"
  "i18n/catalog.cpp" "#include \"link/board_link.h\"" "i18n/catalog.cpp:3: includes link/board_link.h, which i18n/ may not use"
  "i18n/catalog.cpp" "#include <windows.h>" "i18n/catalog.cpp:3: includes <windows.h>: no operating system's header in i18n/"
  "i18n/mo_catalog.h" "#include <QByteArray>" "i18n/mo_catalog.h: includes <QByteArray>: no Qt in i18n/|i18n/catalog.cpp: includes <QByteArray> through i18n/mo_catalog.h: no Qt in i18n/"
  "link/receive_path.cpp" "#include \"i18n/mo_catalog.h\"" "link/receive_path.cpp:2: includes i18n/mo_catalog.h, which link/ may not use"
  "sva7/sound/sound_format.h" "#include \"i18n/catalog.h\"" "sva7/sound/sound_format.h:2: includes i18n/catalog.h, which sva7/sound/ may not use"
  "display/passenger_display.h" "#include <windows.h>" "display/passenger_display.h:2: includes <windows.h>: no operating system's header in display/"
  "display/passenger_display.h" "#include \"platform/host/trace.h\"" "display/passenger_display.h:2: includes platform/host/trace.h, which display/ may not use"
  "display/qt/qt_display.h" "#include \"display/win32/win32_display.h\"" "display/qt/qt_display.h:3: includes display/win32/win32_display.h, which display/qt/ may not use"
  "platform/drivers/qt/qt_window.h" "#include \"display/qt/qt_display.h\"" "platform/drivers/qt/qt_window.h:3: includes display/qt/qt_display.h, which platform/drivers/qt/ may not use"
  "platform/host/trace.h" "#include \"display/passenger_display.h\"" "platform/host/trace.h:2: includes display/passenger_display.h, which platform/host/ may not use"
  "display/passenger_display.h" "#include <QString>" "display/passenger_display.h: includes <QString>: no Qt in display/|display/win32/win32_display.h: includes <QString> through display/passenger_display.h: no Qt in display/win32/"
  "app/form1.h" "#include <QString>" "app/form1.h: includes <QString>: no Qt in app/|app/form1.cpp: includes <QString> through app/form1.h: no Qt in app/|app/main.cpp: includes <QString> through app/form1.h: no Qt in app/main.cpp|demo/windows/demo_main.cpp: includes <QString> through app/form1.h: no Qt in demo/windows/")
# A Qt header in a platform header reaches every file of app/, link/ and
# platform/drivers/simulated/ that includes it, directly or not.
set(qt_offences
  "platform/api/window_services.h" "#include <QString>"
  "platform/api/window_services.h: includes <QString>: no Qt in platform/api/"
  "app/form1.h: includes <QString> through platform/api/window_services.h: no Qt in app/"
  "app/form1.cpp: includes <QString> through platform/api/window_services.h: no Qt in app/"
  "app/main.cpp: includes <QString> through platform/api/window_services.h: no Qt in app/main.cpp"
  "platform/drivers/win32/win32_window.h: includes <QString> through platform/api/window_services.h: no Qt in platform/drivers/win32/"
  "demo/windows/demo_main.cpp: includes <QString> through platform/api/window_services.h: no Qt in demo/windows/"
  "-"
  "platform/api/serial_control.h" "#include <QByteArray>"
  "platform/api/serial_control.h: includes <QByteArray>: no Qt in platform/api/"
  "link/board_link.h: includes <QByteArray> through platform/api/serial_control.h: no Qt in link/"
  "app/form1.h: includes <QByteArray> through platform/api/serial_control.h: no Qt in app/"
  "app/form1.cpp: includes <QByteArray> through platform/api/serial_control.h: no Qt in app/"
  "app/main.cpp: includes <QByteArray> through platform/api/serial_control.h: no Qt in app/main.cpp"
  "platform/drivers/simulated/sim_platform.h: includes <QByteArray> through platform/api/serial_control.h: no Qt in platform/drivers/simulated/"
  "demo/windows/demo_main.cpp: includes <QByteArray> through platform/api/serial_control.h: no Qt in demo/windows/"
  "-")

function(write_tree)
  file(REMOVE_RECURSE "${WORK}")
  list(LENGTH tree length)
  math(EXPR last "${length} - 1")
  foreach(i RANGE 0 ${last} 2)
    math(EXPR j "${i} + 1")
    list(GET tree ${i} path)
    list(GET tree ${j} text)
    string(REPLACE "|" "\n" text "${text}")
    file(WRITE "${WORK}/${path}" "${text}\n")
  endforeach()
endfunction()

# Runs the checker on WORK; sets status and the sorted offence lines.
function(check out_status out_lines)
  execute_process(COMMAND "${CMAKE_COMMAND}" -DROOT=${WORK} -P "${checker}"
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE out)
  string(REPLACE "\n" ";" lines "${out}")
  list(FILTER lines INCLUDE REGEX "^[a-z0-9]+/[^ ]*:")
  list(SORT lines)
  set(${out_status} "${status}" PARENT_SCOPE)
  set(${out_lines} "${lines}" PARENT_SCOPE)
endfunction()

set(failures 0)

write_tree()
check(status lines)
if(NOT status EQUAL 0 OR lines)
  message("a tree that keeps the rules was refused (${status}):\n${lines}")
  math(EXPR failures "${failures} + 1")
endif()

# Runs the checker with line added to path; wanted: the offence lines.
function(expect path line wanted)
  write_tree()
  file(APPEND "${WORK}/${path}" "${line}\n")
  check(status lines)
  list(SORT wanted)
  if(status EQUAL 0 OR NOT lines STREQUAL wanted)
    string(REPLACE ";" "\n  " got "${lines}")
    string(REPLACE ";" "\n  " want "${wanted}")
    message("${path} with ${line}: status ${status}, got\n  ${got}\nwanted\n  ${want}")
    math(EXPR failures "${failures} + 1")
    set(failures ${failures} PARENT_SCOPE)
  endif()
endfunction()

list(LENGTH offences length)
math(EXPR last "${length} - 1")
foreach(i RANGE 0 ${last} 3)
  math(EXPR j "${i} + 1")
  math(EXPR k "${i} + 2")
  list(GET offences ${i} path)
  list(GET offences ${j} line)
  list(GET offences ${k} said)
  string(REPLACE "|" ";" said "${said}")
  expect("${path}" "${line}" "${said}")
endforeach()

set(group "")
foreach(item IN LISTS qt_offences)
  if(item STREQUAL "-")
    list(POP_FRONT group path line)
    expect("${path}" "${line}" "${group}")
    set(group "")
  else()
    list(APPEND group "${item}")
  endif()
endforeach()

file(REMOVE_RECURSE "${WORK}")
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} case(s) of the include check went wrong")
endif()
message("the include check finds every offence of the sample tree, and no other")
