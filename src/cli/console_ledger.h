#pragma once
// The station's identity ledger for a command: --ledger, else KESTRUNE_LEDGER, else
// Infos/Ledger.cfg. Ledger.cfg's warnings and the reason a ledger cannot be used are told on the
// console.

#include <memory>
#include <optional>
#include <string>

#include "app/ledger_run_recorder.h"
#include "cli/console_questions.h"
#include "ledger/station_ledger.h"

namespace kestrune::cli {

struct ConsoleLedger {
  std::unique_ptr<StationLedger> ledger;  // the line's, or the station's own; null when refused
  // A ledger is configured but cannot be used (Ledger.cfg leaves it in doubt, or this build
  // cannot reach that kind): nothing may be assigned.
  bool refused = false;
  // Records the verified runs in a line's ledger; null for the station's own.
  std::unique_ptr<LedgerRunRecorder> recorder;
};

ConsoleLedger OpenConsoleLedger(const std::string& infosFolder,
                                const std::optional<std::string>& option,
                                ConsoleQuestions& console);

// Contacts the ledger before the runs, so that their records go to this ledger alone; one out of
// reach is told on the console (the runs go on, their records wait in the queue).
void GreetConsoleLedger(const ConsoleLedger& opened, ConsoleQuestions& console);

}  // namespace kestrune::cli
