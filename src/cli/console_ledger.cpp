/*
 * Opens the ledger a console command uses and reports to the operator: the choice's warnings
 * first, then any refusal. Only a shared ledger gets a recorder, and only then is it greeted.
 */
#include "cli/console_ledger.h"

#include "ledger/station_choice.h"

namespace kestrune::cli {

ConsoleLedger OpenConsoleLedger(const std::string& infosFolder,
                                const std::optional<std::string>& option,
                                ConsoleQuestions& console) {
  const LedgerChoice choice = ChooseLedger(infosFolder, option);
  for (const OperatorMessage& warning : choice.warnings) ShowOperatorMessage(console, warning);
  ConsoleLedger opened;
  OperatorMessage refusal;
  opened.ledger = OpenStationLedger(choice, refusal);
  // OpenStationLedger reports a refusal only by filling in its text, so any text marks the ledger
  // refused.
  if (!refusal.text.empty()) {
    ShowOperatorMessage(console, refusal);
    opened.refused = true;
  }
  // The station's own ledger records identities only.
  if (opened.ledger && opened.ledger->IsShared()) {
    opened.recorder = std::make_unique<LedgerRunRecorder>(*opened.ledger);
  }
  return opened;
}

void GreetConsoleLedger(const ConsoleLedger& opened, ConsoleQuestions& console) {
  OperatorMessage warning;
  // A recorder exists only next to an opened ledger, so dereferencing the ledger here is valid.
  if (opened.recorder && !opened.ledger->Greet(warning)) ShowOperatorMessage(console, warning);
}

}  // namespace kestrune::cli
