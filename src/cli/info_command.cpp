/*
 * Answers `info`. RunInfo opens the backend and narrows it to the --device choice. PrintDeviceInfo
 * enumerates that bus once and prints either the labelled rows of the window or one JSON document,
 * and it tells on `err` why the status is not 0.
 */
#include "cli/info_command.h"

#include <string>
#include <vector>

#include "app/discovery_texts.h"
#include "cli/cli.h"
#include "cli/console_text.h"
#include "cli/device_choice.h"
#include "cli/json_output.h"
#include "device/device_listing.h"
#include "device/device_record.h"
#include "device/enumerate.h"
#include "platform/system_text.h"

namespace kestrune::cli {
namespace {

// A label whose value is empty is printed alone, with no trailing blank.
void PrintLine(std::FILE* out, const std::string& label, const std::string& value) {
  const std::string line = value.empty() ? label : label + " " + value;
  PrintConsoleText(out, line + "\n");
}

struct Field {
  const char* label;  // Windows-1252, as in the window
  const char* jsonName;
  std::string value;
};

// The device's fields in the order of the window, the device group, then the hidden identity
// group: what a window that showed no device before shows after this discovery.
std::vector<Field> DeviceFields(const Discovery& found) {
  const DiscoveryTexts texts = DescribeDiscovery(found);
  // Descriptors that were not read leave every descriptor field empty.
  const DescriptorTexts descriptors = texts.descriptors.value_or(DescriptorTexts{});
  // A device that failed a check shows neither flash size nor unique ID; its OTP area was read
  // all the same, so the rest of its identity stays.
  const bool failed = found.deviceError;
  IdentityDisplay identity = texts.identity.value_or(IdentityDisplay{});
  if (failed) identity.uniqueId.clear();
  return {
      {"Geräteanzahl :", "deviceCount", std::to_string(found.deviceCount)},
      {"Vendor ID :", "vendorId", descriptors.vendorId},
      {"Device ID :", "productId", descriptors.productId},
      {"Version :", "dfuVersion", descriptors.dfuVersion},
      {"Device BCD :", "deviceBcd", descriptors.deviceBcd},
      {"Flash Size :", "flashSize", failed ? "" : texts.flashSize.value_or("")},
      {"Unique ID :", "uniqueId", identity.uniqueId},
      {"Seriennummer :", "serialNumber", identity.serialNumber},
      {"Vergabe am :", "assignmentDate", identity.assignmentDate},
      {"MAC A :", "macA", identity.macA},
      {"MAC B :", "macB", identity.macB},
  };
}

// Why `info` ends with a status other than 0.
std::string InfoError(const Discovery& found) {
  // Checked in this order so that the first step that failed names the reason. The last line is
  // reached only when exactly one device was found and opened and its descriptors were read.
  if (found.deviceCount == 0) return "no DFU device is attached";
  if (found.deviceCount > 1) return std::to_string(found.deviceCount) + " DFU devices are attached";
  if (found.devicePath.empty()) {
    return "the device could not be opened (another program may hold it, or it left the bus)";
  }
  if (!found.descriptors) {
    return "the device's descriptors could not be read (it did not answer, or it left the bus)";
  }
  return "the device is not a DfuSe boot loader with a usable memory map";
}

}  // namespace

int PrintDeviceInfo(DeviceBackend& backend, DeviceBus& bus, std::FILE* out, std::FILE* err,
                    bool json) {
  // One enumeration feeds the rows, the status and the JSON, so all three describe the same moment
  // of the bus.
  const Discovery found = Enumerate(backend.Dfu(), bus, backend.GetClock());
  const std::vector<Field> fields = DeviceFields(found);
  const bool usable = found.deviceCount == 1 && !found.deviceError && found.memoryMap;
  // Zero or several devices give kExitNoDevice; one device that failed a check or has no memory
  // map gives kExitFailed. E.g. two attached devices give kExitNoDevice and "2 DFU devices are
  // attached; choose one with --device (see 'kestrune list')".
  const int status = usable ? kExitOk : found.deviceCount != 1 ? kExitNoDevice : kExitFailed;
  if (status != kExitOk) {
    const char* hint =
        found.deviceCount > 1 ? "; choose one with --device (see 'kestrune list')" : "";
    std::fprintf(err, "kestrune: %s%s\n", InfoError(found).c_str(), hint);
  }
  // With --json the message still goes to `err`, and the document carries the same text without
  // the hint.
  if (json) {
    std::vector<std::string> errors;
    if (status != kExitOk) errors.push_back(InfoError(found));
    Json document = JsonDocument("info", status, errors);
    document["deviceCount"] = found.deviceCount;
    // The device is null when none could be opened; otherwise it is filled from the discovery's
    // record.
    document["device"] = found.devicePath.empty()
                             ? Json(nullptr)
                             : JsonDevice(RecordOf(found), UsbSerialNumberOf(backend.Dfu(), found));
    PrintJson(out, document);
    return status;
  }
  // Nothing goes to `out` when no device is attached; the message on `err` is the whole answer.
  if (found.deviceCount == 0) return status;
  for (const Field& field : fields) PrintLine(out, field.label, field.value);
  // The last row shows the device error as 0 or 1 and the identity state as the number of its enum
  // value.
  PrintLine(out, "Gerätefehler :",
            std::string(found.deviceError ? "1" : "0") +
                "  Identität : " + std::to_string(static_cast<int>(found.identityState)));
  return status;
}

int RunInfo(const Invocation& invocation) {
  const std::unique_ptr<DeviceBackend> backend =
      OpenConsoleBackend(invocation.options, invocation.err);
  // OpenConsoleBackend has already written the reason on `err`.
  if (!backend) return kExitRefused;
  const DeviceChoice choice = ChooseDevice(*backend, invocation.options.device);
  // A --device that names no device or several ends here with kExitNoDevice, before any
  // enumeration. With --json the document keeps its usual shape, with a device count of 0 and a
  // null device.
  if (!choice.device) {
    if (invocation.options.json) {
      Json document = JsonDocument("info", kExitNoDevice, {ToProgramText(choice.error).text});
      document["deviceCount"] = 0;
      document["device"] = nullptr;
      PrintJson(invocation.out, document);
    }
    PrintMessage(invocation.err, choice.error);
    return kExitNoDevice;
  }
  return PrintDeviceInfo(*backend, choice.device->Bus(), invocation.out, invocation.err,
                         invocation.options.json);
}

}  // namespace kestrune::cli
