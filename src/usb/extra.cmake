# Each platform builds its own USB transport and device bus from its folder: libusb on Linux
# (posix/), SetupDi and WinUSB on Windows (win32/). Without libusb on Linux the null platform
# stands in: the program runs and finds no device (the simulator still works).
get_target_property(usb_sources ${target} SOURCES)
if(WIN32)
  target_link_libraries(${target} PUBLIC setupapi winusb)
elseif(LIBUSB_FOUND)
  list(FILTER usb_sources EXCLUDE REGEX "/posix/nousb_platform\\.cpp$")
  target_link_libraries(${target} PUBLIC PkgConfig::LIBUSB)
else()
  message(WARNING "libusb-1.0 not found (libusb-1.0-0-dev): the program finds no USB device")
  list(FILTER usb_sources EXCLUDE REGEX "/posix/libusb_[^/]*\\.cpp$")
endif()
set_target_properties(${target} PROPERTIES SOURCES "${usb_sources}")
