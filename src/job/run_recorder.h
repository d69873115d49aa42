#pragma once
// Where a run on a device is recorded besides the download log: the identity ledger of a line of
// stations. The job knows only this seam; the front end that starts the run provides it.

#include <cstdint>
#include <string>

#include "job/download_log.h"
#include "job/run_events.h"

namespace kestrune {

// What a run on a device leaves for the ledger: the verified ones, and those that failed or were
// stopped once the device was open, with the text the operator was shown.
struct RunReport {
  DownloadRecord record;
  std::int64_t time = 0;  // seconds since 1970 (UTC)
  std::string firmwareSha256;
  RunOutcome outcome = RunOutcome::Succeeded;  // Succeeded, Failed or Aborted
  std::string reason;                          // empty for a verified run
};

class RunRecorder {
 public:
  virtual ~RunRecorder() = default;
  // Records the run. Returns the warning the operator must see when the record could not be made
  // at once (it may wait for a later contact), empty when it was made. Called on the run's worker
  // thread, by several runs at once when several devices are programmed together.
  virtual std::string Record(const RunReport& report) = 0;
};

}  // namespace kestrune
