# Installs the build into a fresh folder and checks that the program, the four sheets,
# the desktop entry (starting in the sheets' folder with the file it is given), the icons
# and the description land where desktops look for them; the desktop's own checkers
# (desktop-file-validate, appstreamcli) must find nothing to say when they are installed.
# Run as: cmake -DBUILD_DIR=... -DPREFIX=... -DVERSION=... -P check_install.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}" --component quorvex
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
set(expected bin/quorvex share/quorvex/quorvex.bmp share/quorvex/quorvex2.bmp share/quorvex/quorvex3.bmp
             share/quorvex/quorvex4.bmp share/applications/org.quorvex.quorvex.desktop share/metainfo/org.quorvex.quorvex.metainfo.xml)
foreach(side 16 32 48 64 128 256)
  list(APPEND expected "share/icons/hicolor/${side}x${side}/apps/quorvex.png")
endforeach()
foreach(path ${expected})
  if(NOT EXISTS "${PREFIX}/${path}")
    message(FATAL_ERROR "not installed: ${path}")
  endif()
endforeach()

# Each icon is a PNG of its folder's size (width and height stand at bytes 16 to 23).
foreach(side 16 32 48 64 128 256)
  set(icon "${PREFIX}/share/icons/hicolor/${side}x${side}/apps/quorvex.png")
  file(READ "${icon}" head LIMIT 24 HEX)
  math(EXPR want_hex "${side}" OUTPUT_FORMAT HEXADECIMAL)
  string(SUBSTRING "${want_hex}" 2 -1 digits)
  string(LENGTH "${digits}" length)
  while(length LESS 8)
    string(PREPEND digits "0")
    string(LENGTH "${digits}" length)
  endwhile()
  string(TOLOWER "89504e470d0a1a0a0000000d49484452${digits}${digits}" want)
  if(NOT head STREQUAL want)
    message(FATAL_ERROR "${icon} is not a ${side} x ${side} PNG (starts ${head})")
  endif()
endforeach()

file(READ "${PREFIX}/share/applications/org.quorvex.quorvex.desktop" entry)
foreach(line "Type=Application" "Icon=quorvex" "Exec=\"${PREFIX}/bin/quorvex\" %f\n"
             "MimeType=image/bmp;image/vnd.microsoft.icon;image/emf;image/wmf;image/jpeg;\n" "Path=")
  string(FIND "${entry}" "${line}" at)
  if(at LESS 0)
    message(FATAL_ERROR "desktop entry lacks ${line}")
  endif()
endforeach()
string(REGEX MATCH "Path=([^\n]*)" ignored "${entry}")
if(NOT CMAKE_MATCH_1 STREQUAL "${PREFIX}/share/quorvex")
  message(FATAL_ERROR "desktop entry starts in ${CMAKE_MATCH_1}, not in the sheets' folder")
endif()

# The description names the entry by its file name and carries the entry's id, and its
# newest release is this version (software centres show it as the installed one).
file(READ "${PREFIX}/share/metainfo/org.quorvex.quorvex.metainfo.xml" metainfo)
string(REGEX MATCH "<id>([^<]*)</id>" ignored "${metainfo}")
set(component_id "${CMAKE_MATCH_1}")
string(REGEX MATCH "<launchable type=\"desktop-id\">([^<]*)</launchable>" ignored "${metainfo}")
set(launchable "${CMAKE_MATCH_1}")
if(NOT launchable STREQUAL "${component_id}.desktop" OR NOT EXISTS "${PREFIX}/share/applications/${launchable}")
  message(FATAL_ERROR "the description (id '${component_id}') launches '${launchable}', which is not the installed entry")
endif()
string(REGEX MATCH "<release version=\"([^\"]*)\"" ignored "${metainfo}")
if(NOT CMAKE_MATCH_1 STREQUAL "${VERSION}")
  message(FATAL_ERROR "the description's newest release is '${CMAKE_MATCH_1}', not this version ${VERSION}")
endif()

# The checkers say nothing, not even a hint.
find_program(desktop_file_validate desktop-file-validate)
if(desktop_file_validate)
  execute_process(COMMAND "${desktop_file_validate}" "${PREFIX}/share/applications/org.quorvex.quorvex.desktop"
                  RESULT_VARIABLE result OUTPUT_VARIABLE said ERROR_VARIABLE said)
  if(NOT result EQUAL 0 OR NOT said STREQUAL "")
    message(FATAL_ERROR "desktop-file-validate: ${said}")
  endif()
else()
  message(STATUS "desktop-file-validate is not installed: the desktop entry is not validated")
endif()
find_program(appstreamcli appstreamcli)
if(appstreamcli)
  execute_process(COMMAND "${appstreamcli}" validate --no-net --pedantic
                          "${PREFIX}/share/metainfo/org.quorvex.quorvex.metainfo.xml"
                  RESULT_VARIABLE result OUTPUT_VARIABLE said ERROR_VARIABLE said)
  string(REGEX MATCHALL "\n?[EWIP]: [^\n]*" findings "${said}")
  if(NOT result EQUAL 0 OR findings)
    message(FATAL_ERROR "appstreamcli validate: ${said}")
  endif()
else()
  message(STATUS "appstreamcli is not installed: the metainfo file is not validated")
endif()
