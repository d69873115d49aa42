# kestrune_subsystem(name [PLATFORM_SOURCES] [DEPS d...]) builds src/<name>/*.cpp into kestrune_<name>.
# PLATFORM_SOURCES adds src/<name>/posix or src/<name>/win32. Optional src/<name>/extra.cmake may add
# sources or links (for instance a USB transport that exists on one platform only).
function(kestrune_subsystem name)
  cmake_parse_arguments(K "PLATFORM_SOURCES" "" "DEPS" ${ARGN})
  set(dir ${PROJECT_SOURCE_DIR}/src/${name})
  file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(K_PLATFORM_SOURCES)
    if(WIN32)
      file(GLOB psrcs CONFIGURE_DEPENDS ${dir}/win32/*.cpp)
    else()
      file(GLOB psrcs CONFIGURE_DEPENDS ${dir}/posix/*.cpp)
    endif()
    list(APPEND srcs ${psrcs})
  endif()
  set(deps)
  set(subsystem_deps)
  foreach(d IN LISTS K_DEPS)
    if(TARGET kestrune_${d})
      list(APPEND deps kestrune_${d})
      list(APPEND subsystem_deps ${d})
    else()
      list(APPEND deps ${d})
    endif()
  endforeach()
  set(target kestrune_${name})
  if(srcs)
    add_library(${target} STATIC ${srcs})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${target} PUBLIC ${deps} kestrune_options Threads::Threads)
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${target} INTERFACE ${deps} kestrune_options Threads::Threads)
  endif()
  if(EXISTS ${dir}/extra.cmake)
    include(${dir}/extra.cmake)
  endif()
  # What the include-direction check allows this subsystem.
  set_property(GLOBAL APPEND PROPERTY KESTRUNE_SUBSYSTEMS ${name})
  set_property(GLOBAL PROPERTY KESTRUNE_DEPS_${name} ${subsystem_deps})
endfunction()

# kestrune_front_end(name DEPS d...): src/<name> is a front end built by its own CMakeLists; the
# include-direction check allows it the folders in DEPS and no other front end.
function(kestrune_front_end name)
  cmake_parse_arguments(K "" "" "DEPS" ${ARGN})
  set_property(GLOBAL APPEND PROPERTY KESTRUNE_SUBSYSTEMS ${name})
  set_property(GLOBAL PROPERTY KESTRUNE_DEPS_${name} ${K_DEPS})
endfunction()

# A test that fails when a subsystem or front end includes a header of a folder it does not stand
# on: the layering of the libraries is then kept by their sources too.
function(kestrune_include_direction_test)
  get_property(subsystems GLOBAL PROPERTY KESTRUNE_SUBSYSTEMS)
  set(rules "set(KESTRUNE_SUBSYSTEMS ${subsystems})\n")
  foreach(name IN LISTS subsystems)
    get_property(deps GLOBAL PROPERTY KESTRUNE_DEPS_${name})
    string(APPEND rules "set(KESTRUNE_DEPS_${name} ${deps})\n")
  endforeach()
  set(rules_file ${CMAKE_BINARY_DIR}/include_direction_rules.cmake)
  file(GENERATE OUTPUT ${rules_file} CONTENT "${rules}")
  add_test(NAME include-direction
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DRULES_FILE=${rules_file}
      -P ${PROJECT_SOURCE_DIR}/cmake/CheckIncludeDirection.cmake)
  # The check itself: a front end that includes the other is caught, and so is the command line
  # speaking DFU itself.
  add_test(NAME include-direction-catches-front-ends
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}/tests/layering
      -DRULES_FILE=${rules_file} -P ${PROJECT_SOURCE_DIR}/cmake/CheckIncludeDirection.cmake)
  set_tests_properties(include-direction-catches-front-ends PROPERTIES
    PASS_REGULAR_EXPRESSION
    "src/cli/leans_on_window.cpp.*src/cli/opens_the_device_itself.cpp.*src/win32/leans_on_command_line.cpp")
endfunction()

# One GoogleTest executable per subsystem from tests/<name>/*.cpp. Natively CTest runs each case
# as a test of its own, named <name>.<Suite>.<case>, so that `ctest -j` spreads them; the cases are
# listed when CTest starts, so that a ThreadSanitizer build lists them under the runner that CTest
# has. Cross-compiled, each suite is one test run under Wine (CMAKE_CROSSCOMPILING_EMULATOR): a
# Wine start for every case would cost more than the spreading gains. tests/testkit/ holds shared
# fixtures; tests/<name>/extra.cmake may add sources and tests, and set properties of the cases
# with kestrune_case_properties.
function(kestrune_test_suites)
  include(GoogleTest)
  file(GLOB fixture_srcs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/tests/testkit/*.cpp)
  add_library(kestrune_testkit STATIC ${fixture_srcs} ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  target_include_directories(kestrune_testkit PUBLIC ${PROJECT_SOURCE_DIR}/tests ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(kestrune_testkit PUBLIC kestrune_firmware kestrune_sim kestrune_options GTest::gtest
                        GTest::gmock)
  # GoogleTest and GoogleMock are most of what a test source parses: they are precompiled once and
  # every suite reuses that. A program holds them, so that they are compiled as a test program's
  # sources are (position-independent as an executable is, not as a library is).
  add_executable(kestrune_test_pch ${PROJECT_SOURCE_DIR}/cmake/empty.cpp)
  target_link_libraries(kestrune_test_pch PRIVATE kestrune_testkit GTest::gtest_main)
  target_precompile_headers(kestrune_test_pch PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
  foreach(name IN LISTS ARGN)
    set(dir ${PROJECT_SOURCE_DIR}/tests/${name})
    file(GLOB srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
    if(NOT srcs)
      continue()
    endif()
    set(target test_${name})
    add_executable(${target} ${srcs})
    set(lib kestrune_${name})
    if(NOT TARGET ${lib})
      set(lib kestrune_app)
    endif()
    target_link_libraries(${target} PRIVATE ${lib} kestrune_testkit GTest::gtest_main GTest::gmock)
    target_precompile_headers(${target} REUSE_FROM kestrune_test_pch)
    target_compile_definitions(${target} PRIVATE
      KESTRUNE_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
      KESTRUNE_BINARY_DIR="${CMAKE_BINARY_DIR}")
    if(CMAKE_CROSSCOMPILING)
      add_test(NAME ${name} COMMAND ${target})
      set(case_properties "set(${target}_TESTS ${name})\n")
    else()
      gtest_discover_tests(${target} TEST_PREFIX ${name}. NO_PRETTY_VALUES DISCOVERY_MODE PRE_TEST
                           DISCOVERY_TIMEOUT 60)
      set(case_properties "")
    endif()
    kestrune_case_properties(PROPERTIES TIMEOUT 600)
    if(EXISTS ${dir}/extra.cmake)
      include(${dir}/extra.cmake)
    endif()
    if(CMAKE_CROSSCOMPILING)
      # The suite's one test exists already: its properties are set now.
      cmake_language(EVAL CODE "${case_properties}")
    else()
      set(properties_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_properties.cmake)
      file(WRITE ${properties_file} "${case_properties}")
      set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${properties_file})
    endif()
  endforeach()
endfunction()

# kestrune_case_properties([MATCHING regex] PROPERTIES name value ...), in tests/<name>/extra.cmake:
# test properties of the suite's cases whose names match (all when no regex is given). They are
# set once CTest has listed the cases; values may be lists, such as an ENVIRONMENT of several.
function(kestrune_case_properties)
  set(pattern ".")
  set(first 0)
  if(ARGV0 STREQUAL "MATCHING")
    set(pattern "${ARGV1}")
    set(first 2)
  endif()
  if(NOT ARGV${first} STREQUAL "PROPERTIES")
    message(FATAL_ERROR "kestrune_case_properties: PROPERTIES expected, not ${ARGV${first}}")
  endif()
  math(EXPR first "${first} + 1")
  math(EXPR last "${ARGC} - 1")
  set(values "")
  foreach(i RANGE ${first} ${last})
    string(APPEND values " [==[${ARGV${i}}]==]")
  endforeach()
  string(APPEND case_properties
    "foreach(case IN LISTS ${target}_TESTS)\n"
    "  if(case MATCHES [==[${pattern}]==])\n"
    "    set_tests_properties(\"\${case}\" PROPERTIES${values})\n"
    "  endif()\n"
    "endforeach()\n")
  set(case_properties "${case_properties}" PARENT_SCOPE)
endfunction()
