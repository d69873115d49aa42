/*
 * Turns a firmware file, given by path or as bytes already read, into the record the info group
 * shows: a state, the header's text fields, the word sum, the hardware code, the size and seven
 * display texts. Each DescribeFirmware overload first gets the header and the word sum, the path
 * form through ScanFirmwareFile in one pass and the byte form through FindFirmwareHeader and
 * WordSum. It then passes them with the size to Described. Without a header, WithoutHeader gives
 * NoFile or WrongFormat and leaves every other field at its default.
 */
#include "firmware/firmware_description.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "firmware/firmware_header.h"
#include "platform/platform.h"

namespace kestrune {
namespace {

// Appended to the checksum, hardware-code and size texts to mark whether that value passed its
// check.
constexpr const char* kOk = "  (Ok)";
constexpr const char* kError = "  (Error)";

// A header text ends at its terminator or, without one, at the end of its field.
std::string FieldText(const FirmwareHeader& header, std::uint32_t offset, std::uint32_t size) {
  // The memchr search is bounded by the field size, so a field with no zero byte gives exactly
  // `size` characters: a 7-byte version field of seven digits gives all seven.
  const auto* field = reinterpret_cast<const char*>(header.data() + offset);
  const void* end = std::memchr(field, '\0', size);
  return std::string(field, end ? static_cast<const char*>(end) - field : size);
}

template <typename... Args>
std::string Format(const char* format, Args... args) {
  // snprintf cuts anything longer to 63 characters and still ends the text with a zero.
  char text[64];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

std::string SizeText(std::int64_t size) {
  // A failed size look-up (-1) shows "---" and no error marker.
  if (size < 0) {
    return "---";
  }
  // The tenths from the remainder: size * 10 would overflow for the largest sizes a file can have.
  return Format("%lld.%i kB%s", static_cast<long long>(size / 1024),
                static_cast<int>(size % 1024 * 10 / 1024),
                IsDescribableSize(static_cast<std::uint64_t>(size)) ? "" : kError);
}

}  // namespace

// Codes 0 to 4 index the table; any higher code gets the fallback text.
const char* HardwareName(std::uint8_t code) {
  static constexpr const char* kNames[] = {"RtTarget / X86", "Linux / X86", "LED-Controller",
                                           "CIMSIS / Cortex-M4", "FreeRTOS / RZA1"};
  return code < std::size(kNames) ? kNames[code] : "Unkown";
}

// Used both for the WrongHardware state and for the "(Ok)" or "(Error)" marker after the code.
bool IsAcceptedHardware(std::uint8_t code) {
  return code == 2 || code == 3;
}

namespace {

// The description of a file whose header, word sum and size are known.
FirmwareDescription Described(const FirmwareHeader& header, std::uint32_t sum, std::int64_t size) {
  FirmwareDescription description;
  // The checks run in a fixed order: a bad sum wins over a wrong code, and a wrong code over a
  // size that is too large.
  const bool sumOk = sum == kGoodWordSum;
  const std::uint8_t code = header[kHardwareCodeOffset];
  if (!sumOk) {
    description.state = FirmwareState::BadChecksum;
  } else if (!IsAcceptedHardware(code)) {
    description.state = FirmwareState::WrongHardware;
  } else if (!IsDescribableSize(static_cast<std::uint64_t>(size))) {
    description.state = FirmwareState::TooLarge;
  } else {
    description.state = FirmwareState::Valid;
  }
  // Both flags are set only here, so only a file with a header replaces the log texts and resets
  // the reload countdown.
  description.logTextsReplaced = true;
  description.firmwareVersion = FieldText(header, kVersionOffset, kVersionSize);
  description.deviceKind = FieldText(header, kDeviceTypeOffset, kDeviceTypeSize);
  description.firmwareDate = FieldText(header, kDateOffset, kDateSize);
  description.reloadCountdownReset = true;
  description.wordSum = sum;
  description.hardwareCode = code;
  // A negative size leaves fileBytes empty.
  if (size >= 0) description.fileBytes = size;
  description.texts = {
      description.deviceKind,
      description.firmwareVersion,
      description.firmwareDate,
      Format("%08Xh%s", static_cast<unsigned>(sum), sumOk ? kOk : kError),
      Format("%i%s", static_cast<int>(code), IsAcceptedHardware(code) ? kOk : kError),
      HardwareName(code),
      SizeText(size),
  };
  return description;
}

// True means an existing file without a header (WrongFormat); false means no readable file
// (NoFile). Only the first text is set; the other six stay empty.
FirmwareDescription WithoutHeader(bool plainFile) {
  FirmwareDescription description;
  description.state = plainFile ? FirmwareState::WrongFormat : FirmwareState::NoFile;
  description.texts[0] = plainFile ? "Wrong Format" : "---";
  return description;
}

}  // namespace

FirmwareDescription DescribeFirmware(const char* path) {
  FirmwareHeader header;
  std::uint32_t sum = 0;
  // ScanFirmwareFile returns false both when the file cannot be opened and when it has no header,
  // so the path kind decides between the two states.
  if (!ScanFirmwareFile(path, header, sum)) return WithoutHeader(GetPathKind(path) == kPathFile);
  // The size comes from a look-up by name of its own; one that fails (-1) counts as too large.
  return Described(header, sum, GetPlainFileSize(path));
}

FirmwareDescription DescribeFirmware(std::optional<std::span<const std::uint8_t>> file) {
  if (!file) return WithoutHeader(false);
  const std::int64_t offset = FindFirmwareHeader(*file);
  if (offset < 0) return WithoutHeader(true);
  FirmwareHeader header;
  // FindFirmwareHeader returns only offsets with all 72 header bytes inside the span, so this copy
  // stays in range.
  std::copy_n(file->begin() + offset, kFirmwareHeaderSize, header.begin());
  return Described(header, WordSum(*file), static_cast<std::int64_t>(file->size()));
}

}  // namespace kestrune
