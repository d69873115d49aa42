# `cmake --install` and the packages. On Linux (`cpack -G DEB`): the program, the example range
# files, the help text and the udev rule that lets ordinary users open the boot loader; the
# package makes the operators' group and their shared folder. On Windows (`cpack`: a ZIP and,
# where NSIS is installed, an installer): both programs side by side with their Infos folder, the
# WinUSB driver package and the guides. Packages are built from the optimised presets.
set(CPACK_PACKAGE_NAME kestrune)
set(CPACK_PACKAGE_VENDOR Quorvel)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Programs, verifies and logs STM32F4 devices in their USB DFU boot loader")
set(CPACK_PACKAGE_CONTACT "Kestrune maintainers <kestrune@localhost>")
if(WIN32)
  include(${CMAKE_CURRENT_LIST_DIR}/WindowsPackage.cmake)
else()
  include(${CMAKE_CURRENT_LIST_DIR}/LinuxPackage.cmake)
endif()
# The packages hold stripped programs; their debug information stays beside the package.
set(CPACK_KESTRUNE_OBJCOPY ${CMAKE_OBJCOPY})
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/SplitDebugInfo.cmake)
include(CPack)
