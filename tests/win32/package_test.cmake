# Builds the Windows packages from the build tree and checks them: the ZIP holds the stripped
# programs, the example range files, the driver package and the guides, and the programs' debug
# information lies beside it. The installer, where NSIS made one, is installed silently under
# Wine, installed again over the site's Infos files and uninstalled: the site's files stay.
# Run by CTest as
#   cmake -DBINARY_DIR=<build> -DOUTPUT_DIR=<dir> -DMAKENSIS=<makensis, or empty>
#         -DOBJDUMP=<objdump> -DWINE=<Wine runner> -P package_test.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../testkit/stripped_program.cmake)

file(REMOVE_RECURSE ${OUTPUT_DIR})
execute_process(COMMAND ${CMAKE_CPACK_COMMAND} --config ${BINARY_DIR}/CPackConfig.cmake
                        -B ${OUTPUT_DIR}
                RESULT_VARIABLE failed OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(failed)
  message(FATAL_ERROR "cpack failed: ${failed}\n${output}")
endif()

file(GLOB zips ${OUTPUT_DIR}/kestrune-*-win64.zip)
list(LENGTH zips count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "not one ZIP package: '${zips}'\n${output}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E tar tf ${zips} OUTPUT_VARIABLE listing
                RESULT_VARIABLE failed)
string(REGEX REPLACE "[^\n]*kestrune-[^/\n]*-win64/" "" listing "${listing}")
string(REGEX REPLACE "\n$" "" listing "${listing}")
string(REPLACE "\n" ";" files "${listing}")
list(FILTER files EXCLUDE REGEX "/$")
list(SORT files)
set(expected Infos/MacList.cfg.example Infos/NextSerial.cfg.example Kestrune.exe docs/simulator.md
    docs/windows.md driver/kestrune-winusb.inf examples/two-devices.json kestrune-cli.exe)
list(SORT expected)
if(NOT files STREQUAL expected)
  message(FATAL_ERROR "the ZIP holds\n  ${files}\nnot\n  ${expected}")
endif()
string(REGEX REPLACE "\\.zip$" "" package ${zips})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${zips} WORKING_DIRECTORY ${OUTPUT_DIR})
foreach(program Kestrune.exe kestrune-cli.exe)
  check_stripped(${package}/${program} ${package}-debug/${program}.debug)
endforeach()
message(STATUS "the ZIP holds the stripped programs, Infos examples, the driver and the guides")

file(GLOB installers ${OUTPUT_DIR}/kestrune-*-win64.exe)
if(NOT installers)
  if(MAKENSIS)
    message(FATAL_ERROR "NSIS is installed but made no installer\n${output}")
  endif()
  return()
endif()

set(installed ${OUTPUT_DIR}/installed)
string(REPLACE "/" "\\" installed_for_wine "Z:${installed}")
function(run_under_wine)
  execute_process(COMMAND ${WINE} ${ARGN} RESULT_VARIABLE failed OUTPUT_VARIABLE output
                  ERROR_VARIABLE output)
  if(failed)
    message(FATAL_ERROR "${ARGN} under Wine: ${failed}\n${output}")
  endif()
endfunction()
set(site_files MacList.cfg NextSerial.cfg Ledger.cfg DownloadList.csv LedgerQueue.csv)
function(expect_site_files when)
  foreach(name IN LISTS site_files)
    file(READ ${installed}/Infos/${name} content)
    if(NOT content STREQUAL "the site's ${name}\n")
      message(FATAL_ERROR "${when}, Infos\\${name} holds '${content}'")
    endif()
  endforeach()
endfunction()

run_under_wine(${installers} /S /D=${installed_for_wine})
foreach(name Kestrune.exe kestrune-cli.exe Uninstall.exe Infos/MacList.cfg.example)
  if(NOT EXISTS ${installed}/${name})
    message(FATAL_ERROR "the installer put no ${name} into ${installed}")
  endif()
endforeach()
if(EXISTS ${installed}/Infos/MacList.cfg OR EXISTS ${installed}/Infos/NextSerial.cfg)
  message(FATAL_ERROR "the installer put range files of its own into Infos")
endif()

foreach(name IN LISTS site_files)
  file(WRITE ${installed}/Infos/${name} "the site's ${name}\n")
endforeach()
run_under_wine(${installers} /S /D=${installed_for_wine})
expect_site_files("after a reinstall")

# In place (_?=), so that the uninstaller has finished when Wine returns.
run_under_wine(${installed}/Uninstall.exe /S _?=${installed_for_wine})
if(EXISTS ${installed}/Kestrune.exe OR EXISTS ${installed}/Infos/MacList.cfg.example)
  message(FATAL_ERROR "the uninstaller left the programs or the examples")
endif()
expect_site_files("after the uninstaller")
message(STATUS "the installer keeps the site's Infos files across a reinstall and uninstall")
