#include "firmware/firmware_header.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "platform/platform.h"

namespace kestrune {

std::uint32_t WordSum(std::span<const std::uint8_t> bytes) {
  std::uint32_t sum = 0;
  const std::size_t words = bytes.size() / 4;
  std::size_t k = 0;
  if constexpr (std::endian::native == std::endian::little) {
    // Eight words a step: a file of gigabytes is summed at disk speed, even in a debug build.
    for (; k + 8 <= words; k += 8) {
      std::uint32_t w[8];
      std::memcpy(w, bytes.data() + k * 4, sizeof w);
      sum += w[0] + w[1] + w[2] + w[3] + w[4] + w[5] + w[6] + w[7];
    }
  }
  for (; k < words; ++k) {
    const std::uint8_t* w = bytes.data() + k * 4;
    sum += std::uint32_t{w[0]} | std::uint32_t{w[1]} << 8 | std::uint32_t{w[2]} << 16 |
           std::uint32_t{w[3]} << 24;
  }
  return sum;
}

std::int64_t FindFirmwareHeader(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < kFirmwareHeaderSize) {
    return -1;
  }
  const std::size_t last = bytes.size() - kFirmwareHeaderSize;
  // Only where a '-' stands can a marker start.
  for (std::size_t i = 0; i <= last; ++i) {
    const void* dash = std::memchr(bytes.data() + i, kFirmwareHeaderMarker[0], last + 1 - i);
    if (dash == nullptr) {
      return -1;
    }
    i = static_cast<std::size_t>(static_cast<const std::uint8_t*>(dash) - bytes.data());
    if (std::memcmp(bytes.data() + i, kFirmwareHeaderMarker, kFirmwareMarkerSize) == 0) {
      return static_cast<std::int64_t>(i);
    }
  }
  return -1;
}

bool ScanFirmwareFile(const char* path, FirmwareHeader& header, std::uint32_t& sum) {
  header.fill(0);
  sum = 0;
  ReadOnlyFile file(path);
  if (!file.IsOpen()) {
    return false;
  }
  // Blocks of whole words behind the last bytes of the block before, where a header that
  // started too near its end to be whole is looked for again: a file of any size in this much
  // memory.
  constexpr std::size_t kBlock = 64 * 1024;
  constexpr std::size_t kCarried = kFirmwareHeaderSize - 1;
  static_assert(kBlock % 4 == 0);
  std::vector<std::uint8_t> buffer(kCarried + kBlock);
  std::size_t carried = 0;
  bool found = false;
  for (;;) {
    const std::size_t got = file.Read(buffer.data() + carried, kBlock);
    if (got == 0) {
      break;
    }
    sum += WordSum(std::span(buffer.data() + carried, got));
    const std::span<const std::uint8_t> bytes(buffer.data(), carried + got);
    if (!found) {
      const std::int64_t offset = FindFirmwareHeader(bytes);
      if (offset >= 0) {
        std::copy_n(bytes.begin() + offset, kFirmwareHeaderSize, header.begin());
        found = true;
      }
      const std::size_t keep = std::min(kCarried, bytes.size());
      std::copy(bytes.end() - static_cast<std::ptrdiff_t>(keep), bytes.end(), buffer.begin());
      carried = keep;
    }
    if (got < kBlock) {
      break;
    }
  }
  return found;
}

}  // namespace kestrune
