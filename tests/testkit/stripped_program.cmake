# For the package tests: fails unless the packaged `program` is stripped and names a file of debug
# information (.gnu_debuglink), and `debug_file` holds that information. Needs OBJDUMP.
function(check_stripped program debug_file)
  execute_process(COMMAND ${OBJDUMP} -h ${program} OUTPUT_VARIABLE sections
                  RESULT_VARIABLE failed)
  if(failed OR sections MATCHES "\\.debug_info" OR NOT sections MATCHES "\\.gnu_debuglink")
    message(FATAL_ERROR "${program} is not stripped with a link to its debug information:\n"
                        "${sections}")
  endif()
  execute_process(COMMAND ${OBJDUMP} -h ${debug_file} OUTPUT_VARIABLE sections
                  RESULT_VARIABLE failed)
  if(failed OR NOT sections MATCHES "\\.debug_info")
    message(FATAL_ERROR "${debug_file} holds no debug information: ${failed}\n${sections}")
  endif()
endfunction()
