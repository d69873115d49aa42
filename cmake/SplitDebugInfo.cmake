# Run by CPack on the staged files before it packs them: each program in CPACK_KESTRUNE_PROGRAMS
# is stripped, and its debug information is kept beside the package in
# <package>-debug/<program>.debug, which the stripped program names (.gnu_debuglink). A debugger
# finds it there when told, beside the program, or under /usr/lib/debug/<the program's folder>.
set(debug_dir ${CPACK_PACKAGE_DIRECTORY}/${CPACK_PACKAGE_FILE_NAME}-debug)
file(MAKE_DIRECTORY ${debug_dir})
file(GLOB_RECURSE staged LIST_DIRECTORIES false ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*)
foreach(program IN LISTS CPACK_KESTRUNE_PROGRAMS)
  set(found "")
  foreach(file IN LISTS staged)
    get_filename_component(name ${file} NAME)
    if(name STREQUAL program)
      set(found ${file})
    endif()
  endforeach()
  if(NOT found)
    message(FATAL_ERROR "${program} is not among the packaged files")
  endif()
  set(debug_file ${debug_dir}/${program}.debug)
  execute_process(COMMAND ${CPACK_KESTRUNE_OBJCOPY} --only-keep-debug ${found} ${debug_file}
                  COMMAND_ERROR_IS_FATAL ANY)
  execute_process(COMMAND ${CPACK_KESTRUNE_OBJCOPY} --strip-unneeded
                          --add-gnu-debuglink=${debug_file} ${found}
                  COMMAND_ERROR_IS_FATAL ANY)
endforeach()
