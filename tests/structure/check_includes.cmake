# Checks which folder may include which: app -> link -> platform, one way.
#
# usage: cmake -DROOT=<source folder> -P check_includes.cmake
#
# Every #include "..." in the C++ files under ROOT must name a file of the
# project (by its path from ROOT, or beside the including file) that the
# including file's folder may use. app/ and link/ reach the platform only
# through platform/'s own headers, and no Qt header reaches them, directly or
# through a project header. No operating system's header, and no test of which
# system it is (_WIN32, __linux__, Q_OS_*), outside the OS folders and the
# native drivers. Prints one line per offence and fails if any.

cmake_minimum_required(VERSION 3.25)

if(NOT ROOT)
  message(FATAL_ERROR "usage: cmake -DROOT=<source folder> -P check_includes.cmake")
endif()

# Generated into the build folder; every folder may include them.
set(generated_headers "version.h")
# Generated into the build folder from the route's play lists, for those that
# take the route from its table and not from app/: named "generated/NAME" in
# the rules below, so that a folder's rule must allow it.
set(route_tables "route_table.h")

# Folder rules, the first matching prefix wins: what files there may include,
# as regular expressions over paths from ROOT. tests/ and bench/ may use anything.
# sva7/'s own files ("^sva7/[^/]+$") are the board's traffic; its folders
# board/ (the board model and its options) and sound/ (its sound files) are
# for the demo and sva7-sim, not for the program.
set(areas
  "app/main.cpp" "app/" "link/" "platform/api/" "platform/host/"
  "platform/drivers/qt/qt_platform.cpp" "platform/drivers/win32/win32_platform.cpp"
  "platform/drivers/win32/win32_platform_impl.h"
  "platform/drivers/qt/" "platform/drivers/simulated/" "platform/drivers/win32/"
  "platform/drivers/"
  "platform/os/linux/" "platform/os/windows/" "platform/os/none/" "platform/os/" "platform/"
  "trace/linux/" "trace/windows/" "trace/none/" "trace/"
  "demo/windows/" "demo/" "console/"
  "display/qt/" "display/win32/" "display/"
  "sva7/board/" "sva7/sound/" "sva7/" "common/" "i18n/user_language_windows.cpp" "i18n/"
  "tools/sound/" "tools/sva7-sim/" "tools/" "tests/" "bench/")
# The composition root alone picks the backend, through headers free of Qt.
set(allowed_app/main.cpp
  "^app/" "^link/" "^platform/api/" "^sva7/[^/]+$" "^common/" "^platform/host/serial_device\\.h$"
  "^platform/drivers/qt/qt_platform\\.h$" "^platform/drivers/win32/win32_platform\\.h$"
  "^platform/os/windows/wide_text\\.h$")
# The route and the board link see the platform's contract alone.
set(allowed_app/ "^app/" "^link/" "^platform/api/" "^sva7/[^/]+$" "^common/")
set(allowed_link/ "^link/" "^platform/api/" "^sva7/[^/]+$" "^common/")
# The contract stands on its own.
set(allowed_platform/api/ "^platform/api/")
# The host core implements the contract once, over the driver interfaces;
# it asks the operating system only through platform/os/'s own headers.
set(allowed_platform/host/ "^platform/api/" "^platform/host/" "^platform/os/[^/]+$" "^sva7/[^/]+$"
  "^common/")
# Each driver uses the core, its own folder and what its operating system
# alone knows; no driver includes another.
set(allowed_platform/drivers/qt/ "^platform/api/" "^platform/host/" "^platform/os/[^/]+$"
  "^platform/drivers/qt/" "^platform/os/linux/" "^sva7/[^/]+$" "^common/")
# A backend's composition makes its drivers and the passenger display's
# window, and hands the display to the host as the route's observer.
set(allowed_platform/drivers/qt/qt_platform.cpp ${allowed_platform/drivers/qt/}
  "^display/qt/qt_display\\.h$")
set(allowed_platform/drivers/simulated/ "^platform/api/" "^platform/host/"
  "^platform/drivers/simulated/" "^sva7/[^/]+$" "^common/")
set(allowed_platform/drivers/win32/ "^platform/api/" "^platform/host/" "^platform/os/[^/]+$"
  "^platform/drivers/win32/" "^platform/os/windows/" "^sva7/[^/]+$" "^common/")
set(allowed_platform/drivers/win32/win32_platform.cpp ${allowed_platform/drivers/win32/}
  "^display/win32/win32_display\\.h$")
set(allowed_platform/drivers/win32/win32_platform_impl.h
  ${allowed_platform/drivers/win32/win32_platform.cpp})
set(allowed_platform/drivers/ "^platform/api/" "^platform/host/")
# What one operating system knows answers platform/os/'s headers; it may use
# the core's plain types, never a driver.
set(allowed_platform/os/linux/ "^platform/api/" "^platform/host/" "^platform/os/[^/]+$"
  "^platform/os/linux/" "^common/")
set(allowed_platform/os/windows/ "^platform/api/" "^platform/host/" "^platform/os/[^/]+$"
  "^platform/os/windows/" "^common/")
set(allowed_platform/os/none/ "^platform/api/" "^platform/host/" "^platform/os/[^/]+$" "^common/")
set(allowed_platform/os/ "^platform/api/" "^platform/os/[^/]+$" "^common/")
set(allowed_platform/ "^platform/api/")
# The trace is a room of its own: the host knows it only as the TraceSink it
# implements and starts through trace_sink.h; nothing of the program includes it. Its file is
# opened and written as each operating system allows, in that system's folder.
set(allowed_trace/ "^trace/[^/]+$" "^platform/host/trace_sink\\.h$" "^sva7/" "^common/")
set(allowed_trace/linux/ "^trace/[^/]+$" "^trace/linux/" "^common/")
set(allowed_trace/windows/ "^trace/[^/]+$" "^trace/windows/" "^common/")
set(allowed_trace/none/ "^trace/[^/]+$" "^trace/none/" "^common/")
# The demo stands beside the program, which knows nothing of it: its board is
# a port driver under the host core, with sva7/'s board model and sound
# format behind it, free of any operating system. Its Windows half puts the
# route, the Win32 backend (through its platform header alone) and the demo
# board together.
set(allowed_demo/windows/ "^demo/" "^app/" "^link/" "^platform/api/" "^platform/host/"
  "^platform/drivers/win32/win32_platform\\.h$" "^platform/os/windows/wide_text\\.h$" "^sva7/"
  "^common/")
set(allowed_demo/ "^demo/[^/]+$" "^platform/api/" "^platform/host/" "^sva7/" "^common/")
# The console's way into each exe is a program of its own.
set(allowed_console/ "^console/")
# The passenger display, a room of its own: its rules free of any toolkit,
# reached from the host through the route's observer alone; its Qt and Win32
# windows only measure and paint, the Win32 one with the Win32 driver's faces
# and DPI. No driver and no part of the host includes it.
set(display_core "^display/[^/]+$" "^platform/api/" "^platform/host/route_observer\\.h$"
  "^common/")
set(allowed_display/ ${display_core})
set(allowed_display/qt/ ${display_core} "^display/qt/")
set(allowed_display/win32/ ${display_core} "^display/win32/"
  "^platform/drivers/win32/(font_faces|top_window)\\.h$" "^platform/os/windows/wide_text\\.h$")
# What the program, the demo and sva7-sim share: the board's traffic and small
# text helpers; the board model and the sound format beside them, on their own.
# The board's options default the passenger's guidance and stop-request lists
# to the route's, from its table.
set(allowed_sva7/board/ "^sva7/board/" "^sva7/[^/]+$" "^common/" "^generated/route_table\\.h$")
set(allowed_sva7/sound/ "^sva7/sound/" "^common/")
set(allowed_sva7/ "^sva7/[^/]+$" "^common/")
set(allowed_common/ "^common/")
# The simulator stands in for the board: it shares sva7/ and the small text
# helpers, nothing of the program; the route's plays, which its sound check
# checks the files for, come from the route's table. Within tools/ the arrows
# run one way: sva7-sim/ (the simulator's command line, pty, link and loop)
# uses sound/ (the sound files and their output).
set(allowed_tools/sound/ "^tools/sound/" "^sva7/" "^common/" "^generated/route_table\\.h$")
set(allowed_tools/sva7-sim/ "^tools/" "^sva7/" "^common/")
set(allowed_tools/ "^tools/")
# The catalogue of the texts the project adds stands on its own; its one per-system file
# asks Windows for the user's language.
set(allowed_i18n/ "^i18n/")
set(allowed_i18n/user_language_windows.cpp "^i18n/")
# Whatever shows a text of its own looks it up through the catalogue's face.
foreach(area "app/main.cpp" "app/" "link/" "platform/host/"
    "platform/drivers/qt/" "platform/drivers/simulated/" "platform/drivers/win32/"
    "platform/drivers/" "platform/os/linux/" "platform/os/windows/"
    "platform/os/none/" "platform/os/" "demo/windows/" "demo/" "tools/sound/" "tools/sva7-sim/"
    "display/" "display/qt/" "display/win32/" "sva7/board/" "trace/" "trace/linux/"
    "trace/windows/" "platform/drivers/qt/qt_platform.cpp"
    "platform/drivers/win32/win32_platform.cpp")
  list(APPEND allowed_${area} "^i18n/catalog\\.h$" "^i18n/fixed_texts\\.h$")
endforeach()
set(allowed_tests/ ".")
set(allowed_bench/ ".")
# What every backend and system shares holds no header of one operating
# system; those go to the OS folders, the native drivers and the demo's
# Windows half.
set(os_neutral_areas "platform/api/" "platform/host/" "platform/os/" "platform/drivers/simulated/"
  "platform/" "trace/" "demo/" "display/qt/" "display/" "sva7/board/" "sva7/sound/" "sva7/" "common/"
  "app/" "link/" "i18n/")
set(os_header_pattern
  "^[ \t]*#[ \t]*include[ \t]*<((unistd|fcntl|pwd|grp|dirent|poll|termios|pthread|windows)\\.h|(sys|linux)/[A-Za-z_/]+\\.h)>")

# Nor does it ask which system it is built for: that is answered by the OS
# folders and the native drivers, through the build.
set(os_conditional_areas ${os_neutral_areas} "app/main.cpp")
set(os_conditional_pattern "(^|[^A-Za-z0-9_])(_WIN32|__linux__|Q_OS_[A-Z0-9]+)([^A-Za-z0-9_]|$)")

# Where Qt may be included at all: sva7-sim uses none.
set(qt_areas "platform/drivers/qt/qt_platform.cpp" "platform/drivers/qt/" "display/qt/" "tests/"
  "bench/")

function(area_of path out)
  foreach(area IN LISTS areas)
    string(FIND "${path}" "${area}" at)
    if(at EQUAL 0)
      set(${out} "${area}" PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} "" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE sources RELATIVE "${ROOT}"
  "${ROOT}/app/*.h" "${ROOT}/app/*.cpp" "${ROOT}/link/*.h" "${ROOT}/link/*.cpp"
  "${ROOT}/platform/*.h" "${ROOT}/platform/*.cpp" "${ROOT}/sva7/*.h" "${ROOT}/sva7/*.cpp"
  "${ROOT}/common/*.h" "${ROOT}/common/*.cpp" "${ROOT}/trace/*.h" "${ROOT}/trace/*.cpp"
  "${ROOT}/i18n/*.h" "${ROOT}/i18n/*.cpp"
  "${ROOT}/tools/*.h" "${ROOT}/tools/*.cpp" "${ROOT}/display/*.h" "${ROOT}/display/*.cpp"
  "${ROOT}/demo/*.h" "${ROOT}/demo/*.cpp" "${ROOT}/console/*.h" "${ROOT}/console/*.cpp"
  "${ROOT}/tests/*.h" "${ROOT}/tests/*.cpp" "${ROOT}/bench/*.h" "${ROOT}/bench/*.cpp")
list(SORT sources)

set(offences 0)
foreach(source IN LISTS sources)
  area_of("${source}" area)
  get_filename_component(folder "${source}" DIRECTORY)
  file(STRINGS "${ROOT}/${source}" lines)
  set(number 0)
  set(project_includes "")
  set(qt_includes "")
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    if(area IN_LIST os_neutral_areas AND line MATCHES "${os_header_pattern}")
      message("${source}:${number}: includes <${CMAKE_MATCH_1}>: no operating system's header in ${area}")
      math(EXPR offences "${offences} + 1")
    endif()
    if(area IN_LIST os_conditional_areas AND line MATCHES "${os_conditional_pattern}")
      message("${source}:${number}: names ${CMAKE_MATCH_2}: no operating system's conditional in ${area}")
      math(EXPR offences "${offences} + 1")
    endif()
    if(line MATCHES "^[ \t]*#[ \t]*include[ \t]*<(Qt?[A-Za-z]*[/A-Za-z_.]*)>")
      list(APPEND qt_includes "${number}:${CMAKE_MATCH_1}")
    elseif(line MATCHES "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\"")
      set(name "${CMAKE_MATCH_1}")
      if(EXISTS "${ROOT}/${name}" AND NOT IS_DIRECTORY "${ROOT}/${name}")
        set(target "${name}")
      elseif(EXISTS "${ROOT}/${folder}/${name}" AND NOT IS_DIRECTORY "${ROOT}/${folder}/${name}")
        file(RELATIVE_PATH target "${ROOT}" "${ROOT}/${folder}/${name}")
      elseif(name IN_LIST generated_headers)
        continue()
      elseif(name IN_LIST route_tables)
        set(target "generated/${name}")
      else()
        message("${source}:${number}: \"${name}\" is no file of the project")
        math(EXPR offences "${offences} + 1")
        continue()
      endif()
      list(APPEND project_includes "${number}:${target}")
    endif()
  endforeach()
  set(includes_of_${source} "${project_includes}")
  set(qt_of_${source} "${qt_includes}")
  set(area_of_${source} "${area}")

  if(area STREQUAL "")
    continue()
  endif()
  foreach(entry IN LISTS project_includes)
    string(REGEX REPLACE "^([0-9]+):(.*)$" "\\1" at "${entry}")
    string(REGEX REPLACE "^([0-9]+):(.*)$" "\\2" target "${entry}")
    set(allowed FALSE)
    foreach(pattern IN LISTS allowed_${area})
      if(target MATCHES "${pattern}")
        set(allowed TRUE)
        break()
      endif()
    endforeach()
    if(NOT allowed)
      message("${source}:${at}: includes ${target}, which ${area} may not use")
      math(EXPR offences "${offences} + 1")
    endif()
  endforeach()
endforeach()

# Qt reaches a file through its own includes or those of any project header it
# pulls in: follow the project includes to the end.
foreach(source IN LISTS sources)
  set(area "${area_of_${source}}")
  if(area STREQUAL "" OR area IN_LIST qt_areas)
    continue()
  endif()
  set(seen "")
  set(queue "${source}")
  while(queue)
    list(POP_FRONT queue current)
    if(current IN_LIST seen)
      continue()
    endif()
    list(APPEND seen "${current}")
    foreach(entry IN LISTS qt_of_${current})
      string(REGEX REPLACE "^[0-9]+:" "" header "${entry}")
      if(current STREQUAL source)
        message("${source}: includes <${header}>: no Qt in ${area}")
      else()
        message("${source}: includes <${header}> through ${current}: no Qt in ${area}")
      endif()
      math(EXPR offences "${offences} + 1")
    endforeach()
    foreach(entry IN LISTS includes_of_${current})
      string(REGEX REPLACE "^[0-9]+:" "" next "${entry}")
      list(APPEND queue "${next}")
    endforeach()
  endwhile()
endforeach()

list(LENGTH sources count)
if(offences GREATER 0)
  message(FATAL_ERROR "${offences} include(s) against the folder rules")
endif()
message("${count} files keep the folder rules")
