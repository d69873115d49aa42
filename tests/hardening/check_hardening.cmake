# Reads a program's headers and symbols and fails for each hardening it lacks.
#   PROGRAM        the program; or PROBE_SOURCE_DIR and PROBE_BINARY_DIR: build the probe
#                  optimised (with GENERATOR, TOOLCHAIN_FILE, CXX_COMPILER, COMPILER_LAUNCHER,
#                  PROJECT_SOURCE_DIR) and read it
#   FORMAT         ELF or PE
#   READELF, OBJDUMP  the binutils of the program's target
#   CF_PROTECTION  the compiler marks indirect-branch targets
#   FORTIFY        the libc calls must be the checked ones
#   SYSTEM_LIBRARIES  (PE) the program loads libraries by name from the system folder only
#   ENTRY          a function of the program (main unless given), whose start is read
cmake_minimum_required(VERSION 3.25)

if(PROBE_SOURCE_DIR)
  file(REMOVE_RECURSE ${PROBE_BINARY_DIR})
  set(configure ${CMAKE_COMMAND} -S ${PROBE_SOURCE_DIR} -B ${PROBE_BINARY_DIR} -G ${GENERATOR}
    -DCMAKE_BUILD_TYPE=Release -DKESTRUNE_WERROR=ON -DKESTRUNE_SOURCE_DIR=${PROJECT_SOURCE_DIR}
    -DCMAKE_CXX_COMPILER=${CXX_COMPILER})
  if(TOOLCHAIN_FILE)
    list(APPEND configure -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN_FILE})
  endif()
  if(COMPILER_LAUNCHER)
    list(APPEND configure -DCMAKE_CXX_COMPILER_LAUNCHER=${COMPILER_LAUNCHER})
  endif()
  foreach(step IN ITEMS configure build)
    if(step STREQUAL build)
      set(configure ${CMAKE_COMMAND} --build ${PROBE_BINARY_DIR})
    endif()
    execute_process(COMMAND ${configure} RESULT_VARIABLE failed OUTPUT_VARIABLE log
                    ERROR_VARIABLE log)
    if(failed)
      message(FATAL_ERROR "the probe's ${step} failed:\n${log}")
    endif()
  endforeach()
  file(GLOB PROGRAM ${PROBE_BINARY_DIR}/probe ${PROBE_BINARY_DIR}/probe.exe)
endif()

function(read_tool out)
  execute_process(COMMAND ${ARGN} ${PROGRAM} RESULT_VARIABLE failed OUTPUT_VARIABLE text
                  ERROR_VARIABLE error)
  if(failed)
    message(FATAL_ERROR "${ARGN} ${PROGRAM} failed: ${error}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

set(missing)
function(expect text regex what)
  if(NOT text MATCHES "${regex}")
    set(missing "${missing}\n  ${what}" PARENT_SCOPE)
  endif()
endfunction()

if(FORMAT STREQUAL ELF)
  read_tool(header ${READELF} -hlW)
  read_tool(dynamic ${READELF} -dW)
  read_tool(symbols ${READELF} --dyn-syms -W)
  expect("${header}" "Type:[ \t]+DYN" "position-independent executable (PIE)")
  expect("${header}" "GNU_RELRO" "read-only relocations (RELRO)")
  expect("${dynamic}" "FLAGS_1\\)[^\n]* NOW" "relocations bound at start (-z now)")
  set(symbol "[ \t]([a-z0-9_]+)@[^\n]*\n")
elseif(FORMAT STREQUAL PE)
  read_tool(header ${OBJDUMP} -p)
  read_tool(symbols ${OBJDUMP} -t)
  foreach(flag IN ITEMS DYNAMIC_BASE NX_COMPAT HIGH_ENTROPY_VA)
    expect("${header}" "DllCharacteristics[^\n]*\n([ \t]+[A-Z_]+\n)*[ \t]+${flag}\n" "${flag}")
  endforeach()
  set(symbol " ([a-z0-9_]+)\n")
else()
  message(FATAL_ERROR "FORMAT is ELF or PE")
endif()
string(REPLACE "([a-z0-9_]+)" "__stack_chk_fail" stack_protector "${symbol}")
expect("${symbols}" "${stack_protector}" "stack protector")
if(FORTIFY)
  string(REPLACE "([a-z0-9_]+)" "__[a-z0-9_]+_chk" fortified "${symbol}")
  expect("${symbols}" "${fortified}" "fortified libc calls (_FORTIFY_SOURCE)")
endif()
if(CF_PROTECTION)
  if(NOT ENTRY)
    set(ENTRY main)
  endif()
  read_tool(code ${OBJDUMP} -d --disassemble=${ENTRY})
  expect("${code}" "<${ENTRY}>:\n[^\n]*endbr64" "indirect-branch targets marked (-fcf-protection)")
endif()
if(SYSTEM_LIBRARIES)
  # Kestrune.exe: libraries by name come from the system folder only, and the program asks for
  # no elevation (its manifest sits in the resources as text).
  expect("${header}" "[ \t]LoadLibraryExA\n" "libraries loaded with a search path (LoadLibraryExA)")
  if(header MATCHES "[ \t]LoadLibraryA\n")
    set(missing "${missing}\n  no library loaded on the default search path (LoadLibraryA)")
  endif()
  file(STRINGS ${PROGRAM} manifest REGEX "requestedExecutionLevel|SetDefaultDllDirectories")
  expect("${manifest}" "SetDefaultDllDirectories" "the system folder as the default (SetDefaultDllDirectories)")
  expect("${manifest}" "requestedExecutionLevel level=\"asInvoker\"" "asInvoker in the manifest")
endif()

if(missing)
  message(FATAL_ERROR "${PROGRAM} lacks:${missing}")
endif()
message(STATUS "${PROGRAM} is hardened")
