# Installs the build into a fresh folder and checks that the program, the four sheets,
# the desktop entry (starting in the sheets' folder) and the icon land where desktops
# look for them. Run as: cmake -DBUILD_DIR=... -DPREFIX=... -P check_install.cmake
file(REMOVE_RECURSE "${PREFIX}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${PREFIX}" --component quorvex
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
foreach(path bin/quorvex share/quorvex/quorvex.bmp share/quorvex/quorvex2.bmp share/quorvex/quorvex3.bmp
             share/quorvex/quorvex4.bmp share/applications/quorvex.desktop share/icons/hicolor/32x32/apps/quorvex.png)
  if(NOT EXISTS "${PREFIX}/${path}")
    message(FATAL_ERROR "not installed: ${path}")
  endif()
endforeach()
file(READ "${PREFIX}/share/applications/quorvex.desktop" entry)
foreach(line "Type=Application" "Icon=quorvex" "Exec=${PREFIX}/bin/quorvex\n" "Path=")
  string(FIND "${entry}" "${line}" at)
  if(at LESS 0)
    message(FATAL_ERROR "desktop entry lacks ${line}")
  endif()
endforeach()
string(REGEX MATCH "Path=([^\n]*)" ignored "${entry}")
if(NOT CMAKE_MATCH_1 STREQUAL "${PREFIX}/share/quorvex")
  message(FATAL_ERROR "desktop entry starts in ${CMAKE_MATCH_1}, not in the sheets' folder")
endif()
