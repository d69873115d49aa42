# The tests open the real dialogs: they link the program's resources and need a display, which
# the Wine runner provides with Xvfb. The Windows device stack is faked as in the USB tests, and
# the built Kestrune.exe is started as a process of its own.
target_sources(${target} PRIVATE ${KESTRUNE_WIN32_RESOURCES}
  ${PROJECT_SOURCE_DIR}/tests/usb/fake_winusb_stack.cpp)
add_dependencies(${target} Kestrune)
target_compile_definitions(${target} PRIVATE KESTRUNE_GUI_PROGRAM="$<TARGET_FILE:Kestrune>")
# Kestrune.exe opens the default simulated device beside it, as the command line's own test does.
kestrune_case_properties(PROPERTIES ENVIRONMENT "KESTRUNE_XVFB=1" RESOURCE_LOCK program-default-device)
# The Windows package (a ZIP, and the installer where NSIS is installed) holds what it should,
# and the installer keeps the site's files. It packs this tree's programs: what the package does
# with them does not depend on how they were optimised.
add_test(NAME windows-package COMMAND ${CMAKE_COMMAND} -DBINARY_DIR=${CMAKE_BINARY_DIR}
         -DOUTPUT_DIR=${CMAKE_BINARY_DIR}/package-test -DMAKENSIS=${KESTRUNE_MAKENSIS}
         -DOBJDUMP=${CMAKE_OBJDUMP} -DWINE=${CMAKE_CROSSCOMPILING_EMULATOR}
         -P ${dir}/package_test.cmake)
set_tests_properties(windows-package PROPERTIES TIMEOUT 600)
