#pragma once
// A firmware file read whole, once, when a run is started. The run judges, plans, writes,
// compares and logs these bytes: a file changed or cut short meanwhile changes nothing of it.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "firmware/firmware_description.h"
#include "support/sha256.h"

namespace kestrune {

struct FirmwareImage {
  std::vector<std::uint8_t> bytes;  // a buffer of kFirmwareSizeLimit bytes, the file at its start
  std::int64_t size = 0;            // bytes read of the file
  bool opened = false;              // the file could be opened
  Sha256Digest sha256{};            // of the bytes read
};

// Reads the file with plain reads into memory of its own (a mapping would let a file cut short
// meanwhile end the process). A file beyond the buffer reads as a full buffer and so is refused
// as too large; a missing file has size 0.
std::shared_ptr<const FirmwareImage> LoadFirmwareImage(const std::string& path);

// The image's "Firmware-Infos", from its bytes.
FirmwareDescription DescribeFirmwareImage(const FirmwareImage& image);

}  // namespace kestrune
