/*
 * Supplies the table of the real Windows functions, built once on first use as a function-local
 * static.
 */
#include "usb/win32/winusb_api.h"

namespace kestrune {

const WinUsbApi& RealWinUsbApi() {
  // Aggregate initialisation follows member order, so this list must stay in the order of the
  // struct's fields.
  static const WinUsbApi api{
      ::SetupDiGetClassDevsA,
      ::SetupDiEnumDeviceInterfaces,
      ::SetupDiGetDeviceInterfaceDetailA,
      ::SetupDiDestroyDeviceInfoList,
      ::SetupDiEnumDeviceInfo,
      ::SetupDiGetDeviceRegistryPropertyA,
      ::SetupDiGetDeviceInstanceIdA,
      ::SetupDiOpenDevRegKey,
      ::RegQueryValueExA,
      ::RegCloseKey,
      ::CreateFileA,
      ::CloseHandle,
      ::WinUsb_Initialize,
      ::WinUsb_Free,
      ::WinUsb_ControlTransfer,
      ::WinUsb_SetCurrentAlternateSetting,
      ::WinUsb_GetDescriptor,
      ::WinUsb_SetPipePolicy,
      ::GetLastError,
  };
  return api;
}

}  // namespace kestrune
