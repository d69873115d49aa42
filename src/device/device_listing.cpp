/*
 * Lists the attached DFU devices one by one and finds those a user names. PresentDevicePaths
 * gathers interface paths under both classes. ListDevices runs Enumerate once per path, over the
 * bus view the splitter gives for that path, then reads the serial number through the descriptor
 * that pass kept. FindDevicesNamed first compares paths without opening anything, and only when
 * none match opens each device to compare serial numbers.
 */
#include "device/device_listing.h"

#include <array>

#include "device/device_bus_split.h"
#include "device/device_path.h"
#include "dfu/dfu_connection.h"

namespace kestrune {
namespace {

// Byte 16 of the 18-byte device descriptor; index 0 means the device declares no serial string.
constexpr std::size_t kSerialNumberIndexOffset = 16;  // iSerialNumber in the device descriptor

// The string descriptor `index` over an open connection; empty when it cannot be read.
std::string StringDescriptor(StdfuLibrary& dfu, DfuConnection& connection, std::uint8_t index) {
  char text[256] = {};
  DfuHandle handle = connection.Handle();
  if (dfu.STDFU_GetStringDescriptor(&handle, index, text, sizeof text) != STDFU_NOERROR) return {};
  return text;
}

}  // namespace

std::string UsbSerialNumberOf(StdfuLibrary& dfu, const Discovery& found) {
  // Without a descriptor or a path Enumerate never reached the device, so no connection is
  // attempted.
  if (!found.deviceDescriptor || found.devicePath.empty()) return {};
  const std::uint8_t index = (*found.deviceDescriptor)[kSerialNumberIndexOffset];
  if (index == 0) return {};
  DfuConnection connection(dfu, found.devicePath);
  return connection.IsOpen() ? StringDescriptor(dfu, connection, index) : std::string();
}

std::vector<std::string> PresentDevicePaths(DeviceBus& bus) {
  std::vector<std::string> paths;
  // Same class order as Enumerate, so listing order matches discovery order.
  for (const Guid& interfaceClass : {kDfuInterfaceClass, kSecondInterfaceClass}) {
    const auto present = bus.PresentInterfaces(interfaceClass);
    // A class the bus cannot list adds nothing rather than failing.
    if (present) paths.insert(paths.end(), present->begin(), present->end());
  }
  return paths;
}

std::vector<ListedDevice> ListDevices(StdfuLibrary& dfu, DeviceBus& bus, Clock& clock) {
  DeviceBusSplitter splitter(bus);
  std::vector<ListedDevice> devices;
  for (const std::string& path : PresentDevicePaths(bus)) {
    ListedDevice device;
    device.path = path;
    const std::unique_ptr<DeviceBus> alone = splitter.View(path);
    device.discovery = Enumerate(dfu, *alone, clock);
    device.usbSerialNumber = UsbSerialNumberOf(dfu, device.discovery);
    devices.push_back(std::move(device));
  }
  return devices;
}

NamedDevices FindDevicesNamed(StdfuLibrary& dfu, DeviceBus& bus, const std::string& choice) {
  NamedDevices named;
  const std::vector<std::string> present = PresentDevicePaths(bus);
  for (const std::string& path : present) {
    if (SameDevicePath(path, choice)) named.paths.push_back(path);
  }
  // Any path match wins: serial numbers are then never read, so no device is opened.
  if (!named.paths.empty()) return named;
  for (const std::string& path : present) {
    DfuConnection connection(dfu, path);
    DfuHandle handle = connection.Handle();
    std::array<std::uint8_t, 18> descriptor{};
    if (!connection.IsOpen() ||
        dfu.STDFU_GetDeviceDescriptor(&handle, descriptor.data()) != STDFU_NOERROR) {
      // Counted so a caller can say why a serial may have gone unmatched.
      ++named.unreadable;
      continue;
    }
    const std::uint8_t index = descriptor[kSerialNumberIndexOffset];
    if (index == 0) continue;
    const std::string serial = StringDescriptor(dfu, connection, index);
    // An empty serial never matches, even an empty choice.
    if (!serial.empty() && SameIgnoringCase(serial, choice)) named.paths.push_back(path);
  }
  return named;
}

}  // namespace kestrune
