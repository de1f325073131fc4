# The Windows icon, manifest and version resource that every exe of the
# program carries, each exe with its own file name and description.

# The icon from packaging/route-announcer.svg: each size drawn by rsvg-convert,
# put together by icotool (icoutils).
find_program(RSVG_CONVERT rsvg-convert REQUIRED)
find_program(ICOTOOL icotool REQUIRED)
set(icon_svg ${PROJECT_SOURCE_DIR}/packaging/route-announcer.svg)
set(icon_dir ${PROJECT_BINARY_DIR}/icon)
set(RA_ICON ${icon_dir}/route-announcer.ico)
set(icon_pngs "")
set(draw_icons "")
foreach(size 16 24 32 48 64 256)
  list(APPEND icon_pngs ${icon_dir}/${size}.png)
  list(APPEND draw_icons COMMAND ${RSVG_CONVERT} -w ${size} -h ${size} -o ${icon_dir}/${size}.png
    ${icon_svg})
endforeach()
add_custom_command(OUTPUT ${RA_ICON}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${icon_dir}
  ${draw_icons}
  # The 256-pixel picture stays PNG inside the .ico, as Windows Vista and later read it.
  COMMAND ${ICOTOOL} -c -o ${RA_ICON} ${icon_dir}/16.png ${icon_dir}/24.png ${icon_dir}/32.png
    ${icon_dir}/48.png ${icon_dir}/64.png -r ${icon_dir}/256.png
  DEPENDS ${icon_svg}
  COMMENT "Drawing the Windows icon"
  VERBATIM)
add_custom_target(route_announcer_icon DEPENDS ${RA_ICON})

# The manifest: per-monitor DPI awareness, common controls 6.
set(RA_VERSION_COMMAS "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
set(RA_VERSION_QUAD "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
set(RA_MANIFEST ${PROJECT_BINARY_DIR}/route-announcer.manifest)
configure_file(${PROJECT_SOURCE_DIR}/app/windows/route-announcer.manifest ${RA_MANIFEST} @ONLY)

# Gives `target` the icon, the manifest and a version resource that names it
# as `file_name` (e.g. route-announcer-demo.exe) with `description`, so that
# Task Manager and Explorer tell each exe from the others.
function(route_announcer_windows_resource target file_name description)
  set(RA_ORIGINAL_FILENAME ${file_name})
  get_filename_component(RA_INTERNAL_NAME ${file_name} NAME_WE)
  set(RA_FILE_DESCRIPTION ${description})
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/app/windows/route-announcer.rc.in ${rc} @ONLY)
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS "${RA_ICON};${RA_MANIFEST}")
  target_sources(${target} PRIVATE ${rc})
  add_dependencies(${target} route_announcer_icon)
endfunction()
