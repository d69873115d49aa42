/*
 * Records each verified run by first appending it to a locked queue file and then sending every
 * queued record meant for the ledger. The file is then rewritten with only what is left. RecordRun
 * and SendQueuedRuns both hold the file exclusively and go through SendLocked, which reads the
 * whole file, asks the ledger for its ID, passes the matching records to AddRuns in one batch and
 * keeps the rest. When the queue cannot be opened, read or appended to, RecordRun sends the single
 * record straight to the ledger.
 */
#include "ledger/run_queue.h"

#include <cstdio>
#include <random>

#include "ledger/ledger_lines.h"
#include "platform/locked_file.h"
#include "platform/platform.h"

namespace kestrune {
namespace {

// The most ReadAll is asked to read of the queue file: 64 MiB (64 << 20 bytes).
constexpr std::size_t kMaxQueueBytes = std::size_t{64} << 20;

// A record that carries a ledger ID matches only that ID; one made before the ID was known matches
// by location text instead.
bool IsFor(const QueuedRun& queued, const std::string& ledgerId, const std::string& location) {
  return queued.ledgerId.empty() ? queued.location == location : queued.ledgerId == ledgerId;
}

// Sends what the locked queue holds for the ledger, whose ID it learns, and keeps the rest there.
bool SendLocked(Ledger& ledger, LockedFile& queue, const std::string& location,
                std::string& ledgerId) {
  std::string text;
  if (!queue.ReadAll(text, kMaxQueueBytes)) return false;
  // The ID is learned before anything is parsed: if the ledger cannot be identified, the file
  // stays untouched.
  if (ledger.Identify(ledgerId) != LedgerStatus::Ok) return false;
  std::vector<RunRecord> runs;
  std::string kept;
  ForEachCompleteLine(text, [&](std::string_view line) {
    QueuedRun queued;
    // A line that does not parse goes neither to the ledger nor into `kept`, so a rewrite leaves
    // it out.
    if (!ParseQueuedRunLine(line, queued)) return;
    if (IsFor(queued, ledgerId, location)) {
      runs.push_back(std::move(queued.run));
    } else {
      kept += QueuedRunLine(queued);
    }
  });
  // If AddRuns fails, nothing is rewritten and every record waits for the next contact.
  if (!runs.empty() && ledger.AddRuns(runs) != LedgerStatus::Ok) return false;
  // When `kept` is as long as what was read, nothing was taken and the file is left as it is.
  if (kept.size() == text.size()) return true;
  return queue.Truncate() && (kept.empty() || queue.Append(kept));
}

}  // namespace

// Decimal time, a dash, then two random 32-bit values as 16 hex digits; time 1700 gives "1700-"
// and 16 hex digits.
std::string NewRunRecordId(std::int64_t time) {
  std::random_device random;
  char text[64];
  std::snprintf(text, sizeof text, "%lld-%08x%08x", static_cast<long long>(time), random(),
                random());
  return text;
}

RunRecordOutcome RecordRun(Ledger& ledger, const std::string& queuePath,
                           const RunDestination& destination, const RunRecord& run) {
  const QueuedRun queued{destination.ledgerId, destination.location, run};
  LockedFile queue(queuePath, LockedFile::Access::Exclusive, kLedgerLockWaitMs);
  std::string waiting;
  if (!queue.IsOpen() || !queue.ReadAll(waiting, kMaxQueueBytes) ||
      !queue.Append(AfterTornLine(waiting, QueuedRunLine(queued)))) {
    // The queue could not take the record, so it goes straight to the ledger, and only if that
    // ledger is the one it was made for.
    std::string ledgerId;
    const bool right = ledger.Identify(ledgerId) == LedgerStatus::Ok &&
                       IsFor(queued, ledgerId, destination.location);
    return right && ledger.AddRuns({run}) == LedgerStatus::Ok ? RunRecordOutcome::Recorded
                                                              : RunRecordOutcome::Lost;
  }
  std::string ledgerId;
  // Recorded needs both the send to succeed and the new record to belong to this ledger; otherwise
  // it still waits in the file.
  return SendLocked(ledger, queue, destination.location, ledgerId) &&
                 IsFor(queued, ledgerId, destination.location)
             ? RunRecordOutcome::Recorded
             : RunRecordOutcome::Queued;
}

bool SendQueuedRuns(Ledger& ledger, const std::string& queuePath, const std::string& location) {
  // Without a queue file nothing waits, which counts as success.
  if (GetPathKind(queuePath.c_str()) == kPathMissing) return true;
  LockedFile queue(queuePath, LockedFile::Access::Exclusive, kLedgerLockWaitMs);
  std::string ledgerId;
  return queue.IsOpen() && SendLocked(ledger, queue, location, ledgerId);
}

}  // namespace kestrune
