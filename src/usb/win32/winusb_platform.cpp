/*
 * Joins the WinUSB device backend and the SetupDi device bus into one PlatformUsb, both over the
 * same table of Windows functions and the same problem sink. MakePlatformUsb builds it over the
 * real functions, and MakeWinUsbPlatform takes any table, so tests can pass a fake.
 */
#include "usb/win32/winusb_platform.h"

#include "usb/win32/setupdi_bus.h"
#include "usb/win32/winusb_backend.h"

namespace kestrune {
namespace {

class WinUsbPlatform final : public PlatformUsb {
 public:
  // The bus gets true only for DeviceNotifications::ByTheBus.
  WinUsbPlatform(const WinUsbApi& api, UsbOpenProblemSink problems,
                 DeviceNotifications notifications)
      : m_backend(api, problems),
        m_bus(api, notifications == DeviceNotifications::ByTheBus, problems) {}

  UsbBackend& Usb() override { return m_backend; }
  DeviceBus& Bus() override { return m_bus; }
  std::vector<Guid> NotificationClasses() override { return m_bus.NotificationClasses(); }

 private:
  WinUsbBackend m_backend;
  SetupDiBus m_bus;
};

}  // namespace

// The backend holds api by reference, so the table must outlive the returned platform.
std::unique_ptr<PlatformUsb> MakeWinUsbPlatform(const WinUsbApi& api, UsbOpenProblemSink problems,
                                                DeviceNotifications notifications) {
  return std::make_unique<WinUsbPlatform>(api, std::move(problems), notifications);
}

std::unique_ptr<PlatformUsb> MakePlatformUsb(UsbOpenProblemSink problems,
                                             DeviceNotifications notifications) {
  return MakeWinUsbPlatform(RealWinUsbApi(), std::move(problems), notifications);
}

}  // namespace kestrune
