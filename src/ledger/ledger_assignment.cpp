/*
 * Derives the identity a serial number gives a device and reserves the lowest free serial number
 * in the ledger, proposing again after each lost race. ReserveNextFree reads the reserved serials
 * and adds the ones it was refused earlier in the same call. It then asks ProposeSerial for the
 * next candidate, turns it into an identity with IdentityOfSerial and tries Ledger::Reserve. Only
 * a Conflict leads to another round, after a random pause from PauseAfterLostRaceMs.
 */
#include "ledger/ledger_assignment.h"

#include <algorithm>
#include <chrono>
#include <random>
#include <thread>

#include "ledger/serial_proposal.h"
#include "serials/mac_range.h"

namespace kestrune {
namespace {

constexpr std::uint64_t kMacMask = 0xFFFFFFFFFFFFull;

}  // namespace

// Each thread has its own engine, seeded once. The pause is drawn from 1 to 2 + attempt ms, capped
// at 50: attempt 0 gives 1 to 2 ms, attempt 10 gives 1 to 12 ms, and from attempt 48 on it is 1 to
// 50 ms.
std::uint32_t PauseAfterLostRaceMs(int attempt) {
  thread_local std::minstd_rand random{std::random_device{}()};
  const int ceilingMs = std::min(2 + attempt, 50);
  std::uniform_int_distribution<int> ms(1, ceilingMs);
  return static_cast<std::uint32_t>(ms(random));
}

LedgerIdentity IdentityOfSerial(const RecordArray& ranges, std::int32_t serial,
                                const std::string& uniqueId) {
  // Only the low 24 bits are kept, so 0x01000005 becomes 5.
  const std::int32_t stored = serial & 0xFFFFFF;
  const std::int32_t index = FindMacRange(ranges, stored);
  // A negative index means no range holds the number; the first range is used then, which is why
  // `ranges` must not be empty.
  const MacRange& range = MacRangeAt(ranges, index >= 0 ? static_cast<std::uint32_t>(index) : 0);
  const std::uint64_t macA = MacOfSerial(range, stored) & kMacMask;
  // MAC B is MAC A plus one, wrapped within 48 bits: FF-FF-FF-FF-FF-FF is followed by
  // 00-00-00-00-00-00.
  return {stored, macA, (macA + 1) & kMacMask, uniqueId};
}

LedgerStatus ReserveNextFree(Ledger& ledger, const RecordArray& ranges, std::int32_t nextSerial,
                             const std::string& uniqueId, const std::string& station,
                             std::int64_t time, LedgerIdentity& reserved) {
  std::vector<std::int32_t> taken;
  std::vector<std::int32_t> refused;  // proposals whose MAC addresses another serial holds
  for (int attempt = 0; attempt < kProposalAttempts; ++attempt) {
    const LedgerStatus read = ledger.ReservedSerials(taken);
    if (read != LedgerStatus::Ok) return read;
    // lower_bound puts each refused serial at its sorted place in the list just read, so
    // ProposeSerial skips it as if it were taken.
    for (std::int32_t serial : refused) {
      taken.insert(std::lower_bound(taken.begin(), taken.end(), serial), serial);
    }
    const std::optional<std::int32_t> proposal = ProposeSerial(ranges, nextSerial, taken);
    if (!proposal) return LedgerStatus::Exhausted;
    reserved = IdentityOfSerial(ranges, *proposal, uniqueId);
    const LedgerStatus status = ledger.Reserve(reserved, station, time);
    // Ok and every error other than Conflict end the loop at once.
    if (status != LedgerStatus::Conflict) return status;
    refused.push_back(reserved.serial);
    std::this_thread::sleep_for(std::chrono::milliseconds(PauseAfterLostRaceMs(attempt)));
  }
  // Reached only after kProposalAttempts proposals in a row were refused.
  return LedgerStatus::Conflict;
}

}  // namespace kestrune
