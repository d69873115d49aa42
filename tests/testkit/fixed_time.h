#pragma once
// The one moment that the tests' assignments happen at, so that dates in texts and records are
// the same on every run.

#include <cstdint>

namespace kestrune::testkit {

// 2014-05-17 13:45:09 UTC.
inline constexpr std::uint32_t kFixedNow = 1400334309;

inline std::uint32_t FixedNow() {
  return kFixedNow;
}

}  // namespace kestrune::testkit
