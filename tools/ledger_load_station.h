#pragma once
// One station's share of a ledger load: assigns COUNT identities to devices PREFIX-1 .. PREFIX-N
// (lowest free serial number, reserve, mark written) and records a verified run for each. It
// writes a line as each step is confirmed, flushed at once, so that whoever stops it at any moment
// knows what it was told had happened:
//
//   reserved SERIAL UNIQUE-ID / written SERIAL / run RECORD-ID (or queued RECORD-ID)
//
// The ledger-load tool runs one as a process; the ledger tests run several as processes or as
// threads of one process, each with a ledger of its own.

#include <cstdio>
#include <ctime>
#include <string>

#include "ledger/ledger_assignment.h"
#include "ledger/run_queue.h"
#include "serials/mac_range.h"

namespace kestrune {

// False, with the step and the ledger's error on stderr, at the first step that fails.
inline bool RunLoadStation(Ledger& ledger, const std::string& queue, int count,
                           const std::string& prefix, std::FILE* told) {
  const auto fail = [&ledger](const char* step) {
    std::fprintf(stderr, "ledger-load: %s: %s\n", step, ledger.LastError().c_str());
    return false;
  };
  RecordArray ranges;
  ranges.Configure(sizeof(MacRange), -1);
  MacRange range{0x020000000000ull, kMaxRangeCount, 1000, 1};
  ranges.Insert(&range, 0x7FFFFFFF, 1);

  // The run records go to this ledger alone.
  std::string ledgerId;
  if (ledger.Identify(ledgerId) != LedgerStatus::Ok) return fail("identify");
  for (int i = 1; i <= count; ++i) {
    const std::string uniqueId = prefix + "-" + std::to_string(i);
    const std::int64_t now = std::time(nullptr);
    LedgerIdentity identity;
    if (ReserveNextFree(ledger, ranges, 1000, uniqueId, prefix, now, identity) !=
        LedgerStatus::Ok) {
      return fail("reserve");
    }
    std::fprintf(told, "reserved %d %s\n", identity.serial, uniqueId.c_str());
    std::fflush(told);
    if (ledger.Mark(identity.serial, uniqueId, ReservationState::Written, now) !=
        LedgerStatus::Ok) {
      return fail("mark");
    }
    std::fprintf(told, "written %d\n", identity.serial);
    std::fflush(told);
    const RunRecord run{NewRunRecordId(now), now,         prefix, uniqueId,
                        "load.bin",          "STM32F405", "1.0",  "2026-01-01"};
    const RunRecordOutcome outcome = RecordRun(ledger, queue, {ledgerId, {}}, run);
    if (outcome == RunRecordOutcome::Lost) return fail("run");
    std::fprintf(told, "%s %s\n", outcome == RunRecordOutcome::Recorded ? "run" : "queued",
                 run.recordId.c_str());
    std::fflush(told);
  }
  return true;
}

}  // namespace kestrune
