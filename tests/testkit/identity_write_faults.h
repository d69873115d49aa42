#pragma once
// Faults aimed at the identity write on a simulated device. The write reads the OTP area again
// before it sends anything; a fault meant for the write itself must let that read pass.

#include <cstddef>
#include <cstdint>

#include "sim/sim_bench.h"

namespace kestrune::testkit {

// Set-address downloads, and uploads, of one read of the OTP area on the default simulated
// device, which serves the unique ID apart from the blocks: the area, then the ID twice.
inline constexpr std::uint32_t kRequestsOfOtpRead = 3;

// `fault` from the `into`-th request of its kind of the next identity write on device 0 on.
inline SimFault IntoTheIdentityWrite(const SimBench& bench, SimFault fault,
                                     std::uint32_t into = 1) {
  fault.nth =
      bench.RequestCounts(0)[static_cast<std::size_t>(fault.request)] + kRequestsOfOtpRead + into;
  return fault;
}

}  // namespace kestrune::testkit
