#pragma once
// Verified runs reach the ledger through a queue file in Infos: each record is written there
// first, then what waits for that ledger is sent, and taken from the queue once the ledger has
// it. A ledger out of reach thus loses nothing; the records go at the next contact. A record sent
// twice (a station that died before emptying its queue) is kept once by its record ID.
//
// Each record goes to the ledger it was made for and to no other: it carries that ledger's ID,
// or, made before the station learned the ID, where that ledger was. A ledger made anew at the
// same place, or another ledger the station is pointed to, leaves it waiting.

#include <string>

#include "ledger/ledger.h"

namespace kestrune {

inline constexpr const char* kRunQueueName = "LedgerQueue.csv";

enum class RunRecordOutcome {
  Recorded,  // the ledger has it (and everything queued for it before)
  Queued,    // the ledger is out of reach; the record waits in the queue
  Lost,      // neither the ledger nor the queue could take it
};

// The ledger a record is for: its ID where known, and where it is (as ShownLocation gives it).
struct RunDestination {
  std::string ledgerId;
  std::string location;
};

// A record ID no other run of any station shares.
std::string NewRunRecordId(std::int64_t time);

RunRecordOutcome RecordRun(Ledger& ledger, const std::string& queuePath,
                           const RunDestination& destination, const RunRecord& run);

// Sends what waits in the queue for `ledger`, which is at `location`. True when nothing waits for
// it any more (also without a queue file).
bool SendQueuedRuns(Ledger& ledger, const std::string& queuePath, const std::string& location);

}  // namespace kestrune
