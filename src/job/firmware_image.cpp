/*
 * Reads a firmware file once into a fixed buffer of its own, hashes the bytes read, and describes
 * the image from those bytes; a file that failed to open is described with no bytes at all.
 */
#include "job/firmware_image.h"

#include "firmware/firmware_size.h"
#include "platform/platform.h"

namespace kestrune {

std::shared_ptr<const FirmwareImage> LoadFirmwareImage(const std::string& path) {
  auto image = std::make_shared<FirmwareImage>();
  // A zero-filled buffer of the full limit: bytes past the end of the file stay zero.
  image->bytes.assign(kFirmwareSizeLimit, 0);
  ReadOnlyFile file(path.c_str());
  image->opened = file.IsOpen();
  image->size = static_cast<std::int64_t>(file.Read(image->bytes.data(), image->bytes.size()));
  image->sha256 = Sha256(std::span(image->bytes.data(), static_cast<std::size_t>(image->size)));
  return image;
}

FirmwareDescription DescribeFirmwareImage(const FirmwareImage& image) {
  if (!image.opened) return DescribeFirmware(std::nullopt);
  return DescribeFirmware(std::span(image.bytes.data(), static_cast<std::size_t>(image.size)));
}

}  // namespace kestrune
