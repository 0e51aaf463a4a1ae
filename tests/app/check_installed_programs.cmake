# Installs the build into a fresh prefix and starts both programs from a folder without
# sheets: they must find the installed ones, beside their own files, and still do after
# the prefix is moved; with the sheets gone, the message names both places looked in.
# Run as: cmake -DBUILD_DIR=... -DWORK=... -DPROBE=... -DBINDIR=bin -DSHEETS_DIR=share/quorvex
#         -DPICTURE=... -DHEIF_PICTURE=... -P check_installed_programs.cmake
# The batch tool also reads a HEIF file there, through the installed HEIF module beside it.
file(REMOVE_RECURSE "${WORK}")
set(prefix "${WORK}/prefix")
set(elsewhere "${WORK}/elsewhere")
file(MAKE_DIRECTORY "${elsewhere}")
execute_process(COMMAND "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}" RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
file(COPY "${PROBE}" DESTINATION "${prefix}/${BINDIR}")
get_filename_component(probe_name "${PROBE}" NAME)
get_filename_component(picture_name "${PICTURE}" NAME)
get_filename_component(heif_name "${HEIF_PICTURE}" NAME)
file(COPY "${PICTURE}" "${HEIF_PICTURE}" DESTINATION "${elsewhere}")

# Runs a program of the prefix in the folder without sheets.
function(run_installed prefix_dir program)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E env QT_QPA_PLATFORM=offscreen "${prefix_dir}/${BINDIR}/${program}" ${ARGN}
                  WORKING_DIRECTORY "${elsewhere}" RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
  set(status "${status}" PARENT_SCOPE)
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()

function(expect_both_find_the_sheets prefix_dir)
  file(REMOVE "${elsewhere}/mosaic.png")
  run_installed("${prefix_dir}" quorvex-batch --seed 1 "${picture_name}" -o mosaic.png)
  if(NOT status EQUAL 0 OR NOT err STREQUAL "" OR NOT EXISTS "${elsewhere}/mosaic.png")
    message(FATAL_ERROR "quorvex-batch of ${prefix_dir}: status ${status}, said: ${err}")
  endif()
  file(REMOVE "${elsewhere}/heif.png")
  run_installed("${prefix_dir}" quorvex-batch --seed 1 "${heif_name}" -o heif.png)
  if(NOT status EQUAL 0 OR NOT err STREQUAL "" OR NOT EXISTS "${elsewhere}/heif.png")
    message(FATAL_ERROR "quorvex-batch of ${prefix_dir} reading HEIF: status ${status}, said: ${err}")
  endif()
  run_installed("${prefix_dir}" "${probe_name}" "${picture_name}")
  if(NOT status EQUAL 0 OR out MATCHES "box:" OR NOT out MATCHES "green pixels: [1-9]")
    message(FATAL_ERROR "the window of ${prefix_dir}: status ${status}, said: ${out}${err}")
  endif()
  run_installed("${prefix_dir}" quorvex-batch --help)
  string(FIND "${out}" "\n                        ${prefix_dir}/${SHEETS_DIR}\n" at)
  if(at LESS 0)
    message(FATAL_ERROR "--help does not name ${prefix_dir}/${SHEETS_DIR}: ${out}")
  endif()
endfunction()

expect_both_find_the_sheets("${prefix}")

# A prefix moved whole, the old place gone.
set(moved "${WORK}/moved/elsewhere-prefix")
file(MAKE_DIRECTORY "${WORK}/moved")
file(RENAME "${prefix}" "${moved}")
expect_both_find_the_sheets("${moved}")

# The working directory's sheets come first: four empty ones there (sets without pictures,
# no failure) leave the mosaic white although the installed sheets are there.
foreach(sheet quorvex.bmp quorvex2.bmp quorvex3.bmp quorvex4.bmp)
  file(TOUCH "${elsewhere}/${sheet}")
endforeach()
run_installed("${moved}" "${probe_name}" "${picture_name}")
if(NOT status EQUAL 0 OR NOT out STREQUAL "green pixels: 0\n")
  message(FATAL_ERROR "the window beside empty sheets: status ${status}, said: ${out}${err}")
endif()
foreach(sheet quorvex.bmp quorvex2.bmp quorvex3.bmp quorvex4.bmp)
  file(REMOVE "${elsewhere}/${sheet}")
endforeach()

# Neither place has them.
file(REMOVE_RECURSE "${moved}/${SHEETS_DIR}")
set(here "${elsewhere}/quorvex.bmp")
set(there "${moved}/${SHEETS_DIR}/quorvex.bmp")
set(both "Cannot open file \"${here}\". No such file or directory. Cannot open file \"${there}\". No such file or directory.")
run_installed("${moved}" quorvex-batch --seed 1 "${picture_name}" -o mosaic.png)
if(NOT status EQUAL 1 OR NOT err STREQUAL "${both}\n")
  message(FATAL_ERROR "quorvex-batch without sheets: status ${status}, said: ${err}\nwanted: ${both}")
endif()
run_installed("${moved}" "${probe_name}" "${picture_name}")
if(NOT status EQUAL 0 OR NOT out STREQUAL "box: ${both}\ngreen pixels: 0\n")
  message(FATAL_ERROR "the window without sheets: status ${status}, said: ${out}${err}\nwanted: box: ${both}")
endif()
