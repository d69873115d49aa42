# Builds the Debian package from the build tree and checks it: its files with their owners and
# modes, the stripped program with its debug information beside the package, and what its
# postinst makes of a fresh system and of one the site has changed (run with DPKG_ROOT in a folder
# of its own, the group and owner commands recorded instead of run). Run by CTest as
#   cmake -DBINARY_DIR=<build> -DOUTPUT_DIR=<dir> -DOBJDUMP=<objdump> -P deb_package_test.cmake
include(${CMAKE_CURRENT_LIST_DIR}/../testkit/stripped_program.cmake)

file(REMOVE_RECURSE ${OUTPUT_DIR})
execute_process(COMMAND ${CMAKE_CPACK_COMMAND} -G DEB --config ${BINARY_DIR}/CPackConfig.cmake
                        -B ${OUTPUT_DIR}
                RESULT_VARIABLE failed OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(failed)
  message(FATAL_ERROR "cpack failed: ${failed}\n${output}")
endif()
file(GLOB deb ${OUTPUT_DIR}/kestrune_*.deb)
list(LENGTH deb count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "not one Debian package: '${deb}'\n${output}")
endif()

# "-rw-r--r-- root/root  513 2024-01-01 00:00 ./usr/..." becomes "-rw-r--r-- root/root usr/...".
execute_process(COMMAND dpkg-deb -c ${deb} OUTPUT_VARIABLE listing COMMAND_ERROR_IS_FATAL ANY)
string(REGEX REPLACE "([^ \n]+) ([^ \n]+) +[0-9]+ [^ \n]+ [^ \n]+ \\./" "\\1 \\2 " listing
       "${listing}")
string(REGEX REPLACE "\n$" "" listing "${listing}")
string(REPLACE "\n" ";" files "${listing}")
list(FILTER files EXCLUDE REGEX "^d")
list(SORT files)
set(expected
    "-rwxr-xr-x root/root usr/bin/kestrune"
    "-rw-r--r-- root/root usr/lib/udev/rules.d/60-kestrune.rules"
    "-rw-r--r-- root/root usr/share/doc/kestrune/kestrune-help.txt"
    "-rw-r--r-- root/root usr/share/kestrune/Infos/MacList.cfg.example"
    "-rw-r--r-- root/root usr/share/kestrune/Infos/NextSerial.cfg.example")
list(SORT expected)
if(NOT files STREQUAL expected)
  message(FATAL_ERROR "the package holds\n  ${files}\nnot\n  ${expected}")
endif()

execute_process(COMMAND dpkg-deb -x ${deb} ${OUTPUT_DIR}/content COMMAND_ERROR_IS_FATAL ANY)
file(GLOB debug_file ${OUTPUT_DIR}/*-debug/kestrune.debug)
check_stripped(${OUTPUT_DIR}/content/usr/bin/kestrune "${debug_file}")

execute_process(COMMAND dpkg-deb -e ${deb} ${OUTPUT_DIR}/control COMMAND_ERROR_IS_FATAL ANY)
set(root ${OUTPUT_DIR}/root)
set(stubs ${OUTPUT_DIR}/stubs)
file(MAKE_DIRECTORY ${root}/var/lib ${stubs})
foreach(command groupadd chown)
  file(WRITE ${stubs}/${command} "#!/bin/sh\necho ${command} \"$@\" >> ${OUTPUT_DIR}/commands\n")
endforeach()
function(run_postinst group_exists)
  file(WRITE ${stubs}/getent "#!/bin/sh\n[ ${group_exists} = yes ]\n")
  file(CHMOD ${stubs}/groupadd ${stubs}/chown ${stubs}/getent
       PERMISSIONS OWNER_READ OWNER_EXECUTE OWNER_WRITE)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env DPKG_ROOT=${root} "PATH=${stubs}:$ENV{PATH}"
                          ${OUTPUT_DIR}/control/postinst configure
                  RESULT_VARIABLE failed OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(failed)
    message(FATAL_ERROR "postinst configure: ${failed}\n${output}")
  endif()
endfunction()
function(expect_folder folder mode)
  execute_process(COMMAND stat -c %a ${root}${folder} OUTPUT_VARIABLE actual
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT actual STREQUAL mode)
    message(FATAL_ERROR "${folder} has mode '${actual}', not ${mode}")
  endif()
endfunction()

run_postinst(no)
file(READ ${OUTPUT_DIR}/commands commands)
set(expected_commands "groupadd --system kestrune\n"
    "chown root:kestrune ${root}/var/lib/kestrune\n"
    "chown root:kestrune ${root}/var/lib/kestrune/Infos\n")
string(CONCAT expected_commands ${expected_commands})
if(NOT commands STREQUAL expected_commands)
  message(FATAL_ERROR "postinst ran\n${commands}not\n${expected_commands}")
endif()
expect_folder(/var/lib/kestrune 2770)
expect_folder(/var/lib/kestrune/Infos 2770)

# An upgrade: the group is there, and the site has opened Infos to every user to read.
execute_process(COMMAND chmod 2775 ${root}/var/lib/kestrune/Infos)
run_postinst(yes)
file(READ ${OUTPUT_DIR}/commands commands)
if(NOT commands STREQUAL expected_commands)
  message(FATAL_ERROR "postinst ran again\n${commands}")
endif()
expect_folder(/var/lib/kestrune/Infos 2775)
message(STATUS "the package holds its files, a stripped program and the shared folder")
