/*
 * Starts and ends the shared libusb session and derives sysfs-style paths for the DFU-mode
 * interfaces of a device. DfuInterfacesOf reads the device's port chain and its first
 * configuration descriptor. For each interface whose first alternate setting is class 0xFE,
 * subclass 0x01, protocol 0x02, it builds a path with UsbInterfacePath.
 */
#include "usb/posix/libusb_context.h"

#include <libusb.h>

#include "usb/usb_descriptors.h"

namespace kestrune {
namespace {

// Protocol 2 marks an interface in DFU mode; a DFU interface in runtime mode uses 1 and is not
// listed.
constexpr std::uint8_t kDfuModeProtocol = 0x02;
// USB allows at most seven tiers of hubs below the root.
constexpr int kMaxPortChain = 7;

}  // namespace

LibusbContext::LibusbContext() {
  const int result = libusb_init(&m_context);
  if (result != LIBUSB_SUCCESS) {
    m_context = nullptr;
    // On failure the context stays null and libusb's error name is kept for Error().
    m_error = libusb_error_name(result);
  }
}

LibusbContext::~LibusbContext() {
  if (m_context != nullptr) libusb_exit(m_context);
}

std::string UsbInterfacePath(std::uint8_t bus, std::span<const std::uint8_t> ports,
                             std::uint8_t configuration, std::uint8_t interfaceNumber) {
  // Bus 2, ports {3, 1, 2}, configuration 1 and interface 0 give "2-3.1.2:1.0": '-' goes before
  // the first port and '.' before each later one.
  std::string path = std::to_string(bus);
  char separator = '-';
  for (std::uint8_t port : ports) {
    path += separator;
    path += std::to_string(port);
    separator = '.';
  }
  return path + ':' + std::to_string(configuration) + '.' + std::to_string(interfaceNumber);
}

std::vector<DfuInterfacePath> DfuInterfacesOf(libusb_device* device) {
  std::vector<DfuInterfacePath> found;
  std::uint8_t ports[kMaxPortChain];
  // A chain longer than seven ports makes libusb return a negative error, which the check below
  // treats like a root hub.
  const int depth = libusb_get_port_numbers(device, ports, kMaxPortChain);
  // A root hub has no port chain and is never a DFU device.
  if (depth <= 0) return found;
  libusb_config_descriptor* config = nullptr;
  // Index 0 is the first configuration; its bConfigurationValue, not the index, goes into the
  // path.
  if (libusb_get_config_descriptor(device, 0, &config) != LIBUSB_SUCCESS) return found;
  for (int i = 0; i < config->bNumInterfaces; ++i) {
    const libusb_interface& interface = config->interface[i];
    // Only the first alternate setting's class, subclass and protocol decide whether the interface
    // is listed.
    if (interface.num_altsetting < 1) continue;
    const libusb_interface_descriptor& first = interface.altsetting[0];
    if (first.bInterfaceClass == kDfuClass && first.bInterfaceSubClass == kDfuSubclass &&
        first.bInterfaceProtocol == kDfuModeProtocol) {
      found.push_back({UsbInterfacePath(libusb_get_bus_number(device),
                                        std::span(ports, static_cast<std::size_t>(depth)),
                                        config->bConfigurationValue, first.bInterfaceNumber),
                       first.bInterfaceNumber});
    }
  }
  libusb_free_config_descriptor(config);
  return found;
}

}  // namespace kestrune
