# The Windows programs are portable: each finds Infos beside itself, so the package keeps them
# side by side in one folder. The installer puts that folder under Program Files and lets the
# local group Kestrune-Operators change Infos, where every verified run is logged.
install(TARGETS Kestrune kestrune RUNTIME DESTINATION .)
# The range files are the site's: the package brings examples under names of their own, so that
# neither a reinstall nor the uninstaller touches the site's MacList.cfg and NextSerial.cfg.
install(FILES ${PROJECT_SOURCE_DIR}/Infos/MacList.cfg DESTINATION Infos RENAME MacList.cfg.example)
install(FILES ${PROJECT_SOURCE_DIR}/Infos/NextSerial.cfg DESTINATION Infos
        RENAME NextSerial.cfg.example)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/windows/kestrune-winusb.inf DESTINATION driver)
install(FILES ${PROJECT_SOURCE_DIR}/docs/windows.md ${PROJECT_SOURCE_DIR}/docs/simulator.md
        DESTINATION docs)
install(FILES ${PROJECT_SOURCE_DIR}/examples/two-devices.json DESTINATION examples)

set(CPACK_KESTRUNE_PROGRAMS Kestrune.exe kestrune-cli.exe)
set(CPACK_SYSTEM_NAME win64)
set(CPACK_PACKAGE_INSTALL_DIRECTORY Kestrune)
set(CPACK_GENERATOR ZIP)
find_program(KESTRUNE_MAKENSIS makensis)
if(KESTRUNE_MAKENSIS)
  list(APPEND CPACK_GENERATOR NSIS)
endif()
# A 64-bit installer for the 64-bit programs: it needs no 32-bit side of Windows (nor of Wine),
# and sees Program Files and the system folder as they are, not redirected.
set(CPACK_NSIS_DEFINES "Target amd64-unicode")
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_NSIS_DISPLAY_NAME Kestrune)
set(CPACK_NSIS_PACKAGE_NAME Kestrune)
set(CPACK_NSIS_MUI_ICON ${PROJECT_SOURCE_DIR}/src/win32/res/kestrune.ico)
set(CPACK_NSIS_INSTALLED_ICON_NAME Kestrune.exe)
# The Start-menu entry for the dialog, which sits at the top of the installed folder.
set(CPACK_PACKAGE_EXECUTABLES Kestrune Kestrune)
set(CPACK_NSIS_EXECUTABLES_DIRECTORY .)
set(CPACK_NSIS_EXTRA_INSTALL_COMMANDS
    "!include '${PROJECT_SOURCE_DIR}/packaging/windows/infos-rights.nsh'")
