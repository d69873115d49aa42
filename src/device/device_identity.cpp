/*
 * Packs a DeviceIdentity into a 32-byte OTP block and back, and searches a discovery image of the
 * OTP area for the block that counts. It also finds where the next identity may go: above the
 * highest non-blank block and not locked. Small helpers turn a 48-bit number into MAC bytes,
 * format them, step to the next MAC address, and compare unique IDs.
 */
#include "device/device_identity.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace kestrune {

OtpBlock EncodeIdentity(const DeviceIdentity& identity) {
  OtpBlock block;
  // Every byte not set below, including the 16 spare ones, stays at the erased value 0xFF.
  block.fill(0xFF);
  for (std::size_t i = 0; i < identity.macA.size(); ++i) block[i] = identity.macA[i];
  block[6] = kIdentityMarker0;
  block[7] = kIdentityMarker1;
  for (int i = 0; i < 4; ++i)
    block[8 + i] = static_cast<std::uint8_t>(identity.assignmentTime >> (8 * i));
  for (int i = 0; i < 3; ++i)
    block[12 + i] = static_cast<std::uint8_t>(identity.serialNumber >> (8 * i));
  block[15] = identity.hasSecondMac ? kSecondMacFlag : 0;
  return block;
}

std::optional<DeviceIdentity> DecodeIdentity(const std::uint8_t* block) {
  if (block[6] != kIdentityMarker0 || block[7] != kIdentityMarker1) return std::nullopt;
  DeviceIdentity identity;
  for (std::size_t i = 0; i < identity.macA.size(); ++i) identity.macA[i] = block[i];
  // The fields start at zero, so OR-ing the shifted bytes rebuilds the little-endian values.
  for (int i = 0; i < 4; ++i) identity.assignmentTime |= std::uint32_t{block[8 + i]} << (8 * i);
  for (int i = 0; i < 3; ++i) identity.serialNumber |= std::uint32_t{block[12 + i]} << (8 * i);
  identity.hasSecondMac = (block[15] & kSecondMacFlag) != 0;
  return identity;
}

std::optional<std::uint32_t> FindIdentityBlock(const OtpImage& image) {
  // Counting down from block 15 makes the highest marked block win. The `i-- > 0` test stops after
  // block 0 without unsigned wrap-around.
  for (std::uint32_t i = kOtpBlockCount; i-- > 0;) {
    const std::uint8_t* block = image.data() + i * kOtpBlockSize;
    if (block[6] == kIdentityMarker0 && block[7] == kIdentityMarker1) return i;
  }
  return std::nullopt;
}

namespace {

// The blocks still open to an identity, lowest first: unlocked and above the last used one.
std::vector<std::uint32_t> OpenOtpBlocks(const OtpImage& image) {
  std::vector<std::uint32_t> open;
  // The loop starts at block 1 or higher, since LastUsedOtpBlock never returns less than 0. For
  // example, with blocks 0 to 2 used and block 3's lock byte set, blocks 4 to 15 are open, which
  // is 12 blocks.
  for (std::uint32_t block = LastUsedOtpBlock(image) + 1; block < kOtpBlockCount; ++block) {
    if (!OtpBlockLocked(image, block)) open.push_back(block);
  }
  return open;
}

}  // namespace

std::uint32_t LastUsedOtpBlock(const OtpImage& image) {
  std::uint32_t block = kOtpBlockCount - 1;
  const auto empty = [&image](std::uint32_t k) {
    const std::uint8_t* bytes = image.data() + k * kOtpBlockSize;
    return std::all_of(bytes, bytes + kOtpBlockSize, [](std::uint8_t b) { return b == 0xFF; });
  };
  while (block > 0 && empty(block)) --block;
  return block;
}

bool OtpBlockLocked(const OtpImage& image, std::uint32_t block) {
  // Lock byte for block n is at offset 512 + n.
  return image[kOtpLockOffset + block] != 0xFF;
}

std::optional<std::uint32_t> NextFreeOtpBlock(const OtpImage& image) {
  const std::vector<std::uint32_t> open = OpenOtpBlocks(image);
  return open.empty() ? std::nullopt : std::optional(open.front());
}

std::uint32_t FreeOtpBlocks(const OtpImage& image) {
  return static_cast<std::uint32_t>(OpenOtpBlocks(image).size());
}

std::array<std::uint8_t, 6> MacBytes(std::uint64_t mac) {
  std::array<std::uint8_t, 6> bytes{};
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Byte 0 takes bits 40 to 47, and byte 5 takes bits 0 to 7.
    bytes[i] = static_cast<std::uint8_t>(mac >> (8 * (bytes.size() - 1 - i)));
  }
  return bytes;
}

std::string MacText(const std::array<std::uint8_t, 6>& mac) {
  // 17 characters plus the terminating NUL.
  char text[18];
  std::snprintf(text, sizeof text, "%02X-%02X-%02X-%02X-%02X-%02X", mac[0], mac[1], mac[2], mac[3],
                mac[4], mac[5]);
  return text;
}

std::array<std::uint8_t, 6> NextMac(const std::array<std::uint8_t, 6>& mac) {
  std::array<std::uint8_t, 6> next = mac;
  for (std::size_t i = next.size(); i-- > 0;) {
    // Adds one from the last byte and carries while a byte wraps to 0: ..-01-FF becomes ..-02-00.
    if (++next[i] != 0) break;
  }
  return next;
}

bool SameUniqueId(const OtpImage& a, const OtpImage& b) {
  // Compares the 12 unique-ID bytes at offset 528.
  return std::equal(a.begin() + kUniqueIdOffset, a.begin() + kUniqueIdOffset + kUniqueIdSize,
                    b.begin() + kUniqueIdOffset);
}

}  // namespace kestrune
