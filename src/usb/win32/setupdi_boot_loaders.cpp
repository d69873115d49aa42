/*
 * Finds the present devices on the USB enumerator whose hardware IDs contain the boot loader's
 * IDs. For each one it gathers the instance ID, the first string of the bound service and the
 * interface classes named in the device's registry key. Registry and property values are read into
 * fixed buffers of kMaxValueSize and split by Strings, which never reads past the byte count the
 * call returned. FindBootLoaderDevices is the entry point. IsWinUsbService and IsBootLoaderPath
 * compare lowercased text, so letter case in paths and service names does not matter.
 */
#include "usb/win32/setupdi_boot_loaders.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "device/guid_text.h"
#include "support/ascii_case.h"

namespace kestrune {
namespace {

// Hardware IDs, service names and GUID lists are short; anything larger is no such value.
constexpr DWORD kMaxValueSize = 4096;
// MAX_DEVICE_ID_LEN and its terminating NUL.
constexpr DWORD kMaxInstanceIdSize = 201;
constexpr char kBootLoaderIds[] = "vid_0483&pid_df11";

// The strings of a REG_SZ or REG_MULTI_SZ value of `size` bytes, read without passing its end.
std::vector<std::string> Strings(const char* data, DWORD size) {
  // Splits at each NUL and drops empty pieces, so the double terminator of a REG_MULTI_SZ adds
  // nothing. For example, the 5 bytes a NUL b NUL NUL give {a, b}. The 2 bytes "ab" with no NUL
  // still give {ab}, because find's npos is clamped to the remaining size.
  std::vector<std::string> strings;
  std::string_view rest(data, size);
  while (!rest.empty()) {
    const std::size_t end = std::min(rest.find('\0'), rest.size());
    if (end > 0) strings.emplace_back(rest.substr(0, end));
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  return strings;
}

std::vector<std::string> Property(const WinUsbApi& api, HDEVINFO set, SP_DEVINFO_DATA& device,
                                  DWORD property) {
  std::vector<char> buffer(kMaxValueSize);
  DWORD type = 0;
  DWORD size = 0;
  // A value longer than the buffer makes the call fail, so it yields no strings rather than a
  // truncated one; the reported size is clamped again before splitting.
  if (!api.SetupDiGetDeviceRegistryPropertyA(set, &device, property, &type,
                                             reinterpret_cast<BYTE*>(buffer.data()), kMaxValueSize,
                                             &size) ||
      (type != REG_SZ && type != REG_MULTI_SZ)) {
    return {};
  }
  return Strings(buffer.data(), std::min(size, kMaxValueSize));
}

std::vector<std::string> RegistryStrings(const WinUsbApi& api, HKEY key, const char* name) {
  std::vector<char> buffer(kMaxValueSize);
  DWORD type = 0;
  DWORD size = kMaxValueSize;
  if (api.RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer.data()),
                           &size) != ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_MULTI_SZ)) {
    return {};
  }
  return Strings(buffer.data(), std::min(size, kMaxValueSize));
}

// A generic installer writes the list (DeviceInterfaceGUIDs), older ones a single value.
std::vector<Guid> InterfaceClasses(const WinUsbApi& api, HDEVINFO set, SP_DEVINFO_DATA& device) {
  const HKEY key = api.SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
  // SetupDiOpenDevRegKey signals failure with INVALID_HANDLE_VALUE; a null key is rejected as
  // well.
  if (key == nullptr || key == INVALID_HANDLE_VALUE) return {};
  std::vector<std::string> texts = RegistryStrings(api, key, "DeviceInterfaceGUIDs");
  if (texts.empty()) texts = RegistryStrings(api, key, "DeviceInterfaceGUID");
  api.RegCloseKey(key);
  std::vector<Guid> classes;
  for (const std::string& text : texts) {
    const std::optional<Guid> guid = ParseGuid(text);
    // Texts that do not parse as a GUID are skipped, and a GUID listed twice is kept once, in
    // first-seen order.
    if (guid && std::find(classes.begin(), classes.end(), *guid) == classes.end()) {
      classes.push_back(*guid);
    }
  }
  return classes;
}

std::string InstanceId(const WinUsbApi& api, HDEVINFO set, SP_DEVINFO_DATA& device) {
  char id[kMaxInstanceIdSize] = {};
  if (!api.SetupDiGetDeviceInstanceIdA(set, &device, id, sizeof id, nullptr)) return {};
  return std::string(id, strnlen(id, sizeof id));
}

}  // namespace

std::optional<std::vector<BootLoaderDevice>> FindBootLoaderDevices(const WinUsbApi& api) {
  const HDEVINFO set =
      api.SetupDiGetClassDevsA(nullptr, "USB", nullptr, DIGCF_PRESENT | DIGCF_ALLCLASSES);
  if (set == INVALID_HANDLE_VALUE) return std::nullopt;
  std::vector<BootLoaderDevice> found;
  // Indexes run up from 0 until enumeration fails, which ends the list; the result is an empty
  // vector, not nullopt, when no boot loader is present.
  for (DWORD index = 0;; ++index) {
    SP_DEVINFO_DATA device{};
    device.cbSize = sizeof device;
    if (!api.SetupDiEnumDeviceInfo(set, index, &device)) break;
    const std::vector<std::string> ids = Property(api, set, device, SPDRP_HARDWAREID);
    if (std::none_of(ids.begin(), ids.end(), [](const std::string& id) {
          return AsciiLower(id).find(kBootLoaderIds) != std::string::npos;
        })) {
      continue;
    }
    const std::vector<std::string> service = Property(api, set, device, SPDRP_SERVICE);
    found.push_back({InstanceId(api, set, device), service.empty() ? std::string() : service[0],
                     InterfaceClasses(api, set, device)});
  }
  api.SetupDiDestroyDeviceInfoList(set);
  return found;
}

bool IsWinUsbService(const std::string& service) {
  return AsciiLower(service) == "winusb";
}

bool IsBootLoaderPath(const std::string& path) {
  return AsciiLower(path).find(kBootLoaderIds) != std::string::npos;
}

}  // namespace kestrune
