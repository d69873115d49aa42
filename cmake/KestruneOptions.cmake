# Compiler settings shared by every target of our own (third-party code is left alone).
# Warnings are errors in the presets and CI; a plain build (another compiler, another optimisation
# level, with its false alarms) must not fail on a warning.
option(KESTRUNE_WERROR "Treat warnings as errors" OFF)
add_library(kestrune_options INTERFACE)
# C++ only: the resource compiler of the Windows build takes none of these.
set(KESTRUNE_WARNINGS -Wall -Wextra -Wshadow -Wnon-virtual-dtor)
target_compile_options(kestrune_options INTERFACE "$<$<COMPILE_LANGUAGE:CXX>:${KESTRUNE_WARNINGS}>")
if(KESTRUNE_FUZZ)
  # Coverage for libFuzzer in every library. Clang writes string literals only as UTF-8: the fuzz
  # build keeps them so, and its cp1252 target checks the conversions instead.
  # Clang also warns of private fields that only the other system's sources use.
  target_compile_options(kestrune_options INTERFACE -fsanitize=fuzzer-no-link
    -Wno-unused-private-field)
else()
  # All program text is Windows-1252, on every platform.
  target_compile_options(kestrune_options INTERFACE $<$<COMPILE_LANGUAGE:CXX>:-fexec-charset=CP1252>)
endif()
# The program's version, for `--version` and the runs the ledger keeps.
target_compile_definitions(kestrune_options INTERFACE KESTRUNE_VERSION="${PROJECT_VERSION}")
if(KESTRUNE_WERROR)
  target_compile_options(kestrune_options INTERFACE $<$<COMPILE_LANGUAGE:CXX>:-Werror>)
endif()
if(WIN32)
  target_compile_definitions(kestrune_options INTERFACE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)
  target_link_options(kestrune_options INTERFACE -static -static-libgcc -static-libstdc++)
endif()

set(KESTRUNE_SANITIZE "" CACHE STRING "Sanitizers for the native build: address,undefined or thread")
if(KESTRUNE_SANITIZE)
  target_compile_options(kestrune_options INTERFACE -fsanitize=${KESTRUNE_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  target_link_options(kestrune_options INTERFACE -fsanitize=${KESTRUNE_SANITIZE})
endif()

# Hardening of every program of ours, whatever the build type: a stack protector, control-flow
# markers where the compiler has them, a randomised address space and read-only relocations (full
# RELRO on Linux; a relocatable, no-execute-data image with a 64-bit address space on Windows).
# The fortified libc calls only work with optimisation, and only outside the sanitizers, which
# check the same calls themselves.
include(CheckCXXCompilerFlag)
check_cxx_compiler_flag(-fcf-protection KESTRUNE_CF_PROTECTION)
target_compile_options(kestrune_options INTERFACE $<$<COMPILE_LANGUAGE:CXX>:-fstack-protector-strong>)
if(KESTRUNE_CF_PROTECTION)
  target_compile_options(kestrune_options INTERFACE $<$<COMPILE_LANGUAGE:CXX>:-fcf-protection>)
endif()
if(NOT KESTRUNE_SANITIZE)
  target_compile_options(kestrune_options INTERFACE
    "$<$<AND:$<COMPILE_LANGUAGE:CXX>,$<CONFIG:Release,RelWithDebInfo,MinSizeRel>>:-U_FORTIFY_SOURCE;-D_FORTIFY_SOURCE=2>")
endif()
if(WIN32)
  # The driver links MinGW's stack-protector library only when told at the link too.
  target_link_options(kestrune_options INTERFACE -fstack-protector-strong
    -Wl,--dynamicbase,--nxcompat,--high-entropy-va)
else()
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  include(CheckPIESupported)
  check_pie_supported()
  target_link_options(kestrune_options INTERFACE -Wl,-z,relro,-z,now)
endif()
