/*
 * Builds a ledger run record from a run's report and hands it to the station ledger under the
 * mutex.
 */
#include "app/ledger_run_recorder.h"

namespace kestrune {
namespace {

// Succeeded becomes Verified and Aborted stays Aborted; any other outcome counts as Failed.
RunVerdict VerdictOf(RunOutcome outcome) {
  if (outcome == RunOutcome::Succeeded) return RunVerdict::Verified;
  return outcome == RunOutcome::Aborted ? RunVerdict::Aborted : RunVerdict::Failed;
}

}  // namespace

std::string LedgerRunRecorder::Record(const RunReport& report) {
  RunRecord run;
  run.time = report.time;
  run.uniqueId = report.record.hardwareId;
  run.firmwareFile = LoggedFileName(report.record);
  run.deviceType = report.record.deviceKind;
  run.version = report.record.firmwareVersion;
  run.firmwareDate = report.record.firmwareDate;
  run.firmwareSha256 = report.firmwareSha256;
  run.toolVersion = KESTRUNE_VERSION;
  run.verdict = VerdictOf(report.outcome);
  run.reason = report.reason;
  OperatorMessage warning;
  std::lock_guard lock(m_recording);
  // An empty string means recorded; any other result returns the ledger's warning text.
  if (m_ledger.RecordDeviceRun(std::move(run), warning) == RunRecordOutcome::Recorded) return {};
  return warning.text;
}

}  // namespace kestrune
