#pragma once
// SHA-256 (FIPS 180-4): what names a firmware image's bytes in a run's records.

#include <array>
#include <cstdint>
#include <span>
#include <string>

namespace kestrune {

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest Sha256(std::span<const std::uint8_t> bytes);

// The digest as 64 lower-case hexadecimal digits, as sha256sum prints it.
std::string Sha256Text(const Sha256Digest& digest);

}  // namespace kestrune
