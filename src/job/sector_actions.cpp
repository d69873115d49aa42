/*
 * Decides from a sector's present bytes whether a run may skip it or write without erasing, and
 * turns those decisions into the image stretches still to write. Offsets are taken from the plan's
 * start address. SectorComparison takes a sector's bytes in read order and keeps two running
 * verdicts, matching-image and all-0xFF, which Action turns into a SectorAction once the whole
 * sector is read.
 */
#include "job/sector_actions.h"

#include <algorithm>

namespace kestrune {
namespace {

bool Erased(const std::uint8_t* bytes, std::uint32_t length) {
  return std::all_of(bytes, bytes + length, [](std::uint8_t byte) { return byte == 0xFF; });
}

std::uint32_t OffsetOf(const FlashPlan& plan, const PlannedErase& sector) {
  return sector.address - plan.startAddress;
}

}  // namespace

std::uint32_t ImageBytesIn(const FlashPlan& plan, const PlannedErase& sector) {
  const std::uint32_t offset = OffsetOf(plan, sector);
  // For example, with imageSize 0x5000, a 0x4000-byte sector at offset 0x4000 gets 0x1000 bytes,
  // and any sector at offset 0x5000 or beyond gets 0.
  return offset >= plan.imageSize ? 0 : std::min(sector.size, plan.imageSize - offset);
}

SectorImage ImageInSector(const FlashPlan& plan, const PlannedErase& sector,
                          const std::uint8_t* image) {
  const std::uint32_t length = ImageBytesIn(plan, sector);
  return {length == 0 ? image : image + OffsetOf(plan, sector), length};
}

void SectorComparison::Add(const std::uint8_t* bytes, std::uint32_t length) {
  // Bytes beyond the sector's size are dropped. The inner min keeps the subtraction from wrapping
  // once m_read has reached the size.
  length = std::min(length, m_sectorSize - std::min(m_read, m_sectorSize));
  const bool erased = Erased(bytes, length);
  m_blank = m_blank && erased;
  // The part of the image these bytes lie over; behind it the sector must be erased.
  const std::uint32_t imageEnd = std::max(m_image.length, m_read);
  // With an image length of 0x100 and m_read at 0xF0, a 0x20-byte chunk has its first 0x10 bytes
  // compared with the image and its last 0x10 checked for 0xFF. Past the image, imageEnd equals
  // m_read and overImage is 0.
  const std::uint32_t overImage = std::min(length, imageEnd - m_read);
  m_equal = m_equal &&
            (overImage == 0 || std::equal(bytes, bytes + overImage, m_image.bytes + m_read)) &&
            Erased(bytes + overImage, length - overImage);
  m_read += length;
}

SectorAction SectorComparison::Action() const {
  if (!Whole()) return SectorAction::EraseAndWrite;
  if (m_equal) return SectorAction::Skip;
  if (m_blank) return SectorAction::Write;
  return SectorAction::EraseAndWrite;
}

std::vector<ImageRange> RangesToWrite(const FlashPlan& plan,
                                      const std::vector<SectorAction>& actions) {
  std::vector<ImageRange> ranges;
  const auto add = [&ranges](std::uint32_t offset, std::uint32_t length) {
    if (length == 0) return;
    if (!ranges.empty() && ranges.back().offset + ranges.back().length == offset) {
      ranges.back().length += length;
    } else {
      ranges.push_back({offset, length});
    }
  };
  std::uint32_t covered = 0;
  for (std::size_t i = 0; i < plan.erases.size(); ++i) {
    const PlannedErase& sector = plan.erases[i];
    const std::uint32_t offset = OffsetOf(plan, sector);
    const std::uint32_t length = ImageBytesIn(plan, sector);
    // A sector with no action in `actions` counts as not skipped, so its bytes are written.
    if (i >= actions.size() || actions[i] != SectorAction::Skip) add(offset, length);
    covered = offset + length;
  }
  if (covered < plan.imageSize) add(covered, plan.imageSize - covered);
  return ranges;
}

}  // namespace kestrune
