/*
 * Parses raw configuration and string descriptors received from a device. ForEachDescriptor steps
 * through a configuration by each descriptor's bLength. It stops at one that is too short or runs
 * past the span. FindDfuInterface and FindInterfaceDescriptor pick what they need out of the
 * visited descriptors. The string functions decode UTF-16LE through UTF-8 into Windows-1252 and
 * read the first language id of the table.
 */
#include "usb/usb_descriptors.h"

#include <algorithm>

#include "support/cp1252.h"

namespace kestrune {
namespace {

constexpr std::size_t kInterfaceDescriptorSize = 9;
constexpr std::size_t kMinFunctionalDescriptorSize = 7;

// Calls visit(descriptor) for each descriptor inside the span until one does not fit.
template <typename Visit>
void ForEachDescriptor(std::span<const std::uint8_t> bytes, Visit visit) {
  std::size_t pos = 0;
  // Both header bytes must remain. pos never passes the span's end, because each step adds at most
  // what remains.
  while (bytes.size() - pos >= 2) {
    const std::size_t length = bytes[pos];
    // A length below 2 would never advance pos, and one past the end would read beyond the span.
    if (length < 2 || length > bytes.size() - pos) {
      return;
    }
    visit(bytes.subspan(pos, length));
    pos += length;
  }
}

bool IsInterface(std::span<const std::uint8_t> d) {
  return d[1] == kInterfaceDescriptorType && d.size() >= kInterfaceDescriptorSize;
}

bool IsDfuInterface(std::span<const std::uint8_t> d) {
  return IsInterface(d) && d[5] == kDfuClass && d[6] == kDfuSubclass;
}

}  // namespace

std::optional<DfuInterfaceInfo> FindDfuInterface(std::span<const std::uint8_t> configuration) {
  std::optional<DfuInterfaceInfo> found;
  bool haveFunctional = false;
  bool insideDfu = false;  // the descriptors that follow belong to the found DFU interface
  ForEachDescriptor(configuration, [&](std::span<const std::uint8_t> d) {
    if (IsInterface(d)) {
      insideDfu = false;
      // Only alternates of the first DFU interface number are counted. A DFU interface with a
      // different number is skipped, and its descriptors are not treated as inside.
      if (IsDfuInterface(d) && (!found || found->interfaceNumber == d[2])) {
        if (!found) {
          found.emplace();
          found->interfaceNumber = d[2];
        }
        ++found->alternateCount;
        insideDfu = true;
      }
    } else if (insideDfu && !haveFunctional && d[1] == kDfuFunctionalDescriptorType &&
               d.size() >= kMinFunctionalDescriptorSize) {
      // A descriptor longer than 9 bytes is cut to 9; a 7-byte DFU 1.0 descriptor leaves the last
      // two bytes zero.
      std::copy_n(d.begin(), std::min(d.size(), found->functional.size()),
                  found->functional.begin());
      // Only the functional descriptor after the first matching alternate is kept; later ones are
      // ignored.
      haveFunctional = true;
    }
  });
  // A DFU interface without its functional descriptor counts as not found.
  if (!haveFunctional) {
    return std::nullopt;
  }
  return found;
}

std::optional<std::array<std::uint8_t, 9>> FindInterfaceDescriptor(
    std::span<const std::uint8_t> configuration, std::uint8_t interfaceNumber,
    std::uint8_t alternate) {
  std::optional<std::array<std::uint8_t, 9>> found;
  ForEachDescriptor(configuration, [&](std::span<const std::uint8_t> d) {
    // The first matching descriptor wins; later duplicates are ignored.
    if (!found && IsInterface(d) && d[2] == interfaceNumber && d[3] == alternate) {
      found.emplace();
      std::copy_n(d.begin(), found->size(), found->begin());
    }
  });
  return found;
}

std::optional<std::string> StringDescriptorText(std::span<const std::uint8_t> descriptor) {
  if (descriptor.size() < 2 || descriptor[1] != kStringDescriptorType || descriptor[0] < 2) {
    return std::nullopt;
  }
  // The length is capped by the span and rounded down to even, so each unit has both of its bytes.
  // For example, a bLength of 7 gives end 6, with units at 2 and 4.
  const std::size_t end = std::min<std::size_t>(descriptor[0], descriptor.size()) & ~std::size_t{1};
  std::string utf8;
  for (std::size_t pos = 2; pos < end; pos += 2) {
    const char16_t unit = static_cast<char16_t>(descriptor[pos] | descriptor[pos + 1] << 8);
    if (unit == 0) {
      break;
    }
    if (unit >= 0xD800 && unit < 0xE000) {
      // No character beyond the basic plane has a Windows-1252 byte; a pair becomes one '?'.
      const bool pair = unit < 0xDC00 && pos + 3 < end && (descriptor[pos + 3] & 0xFC) == 0xDC;
      utf8 += '?';
      // Together with the loop's own step of 2, a pair skips four bytes, while a lone surrogate
      // skips only its own two.
      pos += pair ? 2 : 0;
      continue;
    }
    // Characters beyond Windows-1252 are turned into '?' by Utf8ToCp1252 below.
    AppendUtf8(utf8, unit);
  }
  return Utf8ToCp1252(utf8);
}

std::optional<std::uint16_t> FirstLanguageId(std::span<const std::uint8_t> descriptor) {
  // The first id sits little-endian in bytes 2 and 3, after the header.
  if (descriptor.size() < 4 || descriptor[0] < 4 || descriptor[1] != kStringDescriptorType) {
    return std::nullopt;
  }
  return static_cast<std::uint16_t>(descriptor[2] | descriptor[3] << 8);
}

}  // namespace kestrune
