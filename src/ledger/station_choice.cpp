/*
 * Builds a LedgerChoice from Infos/Ledger.cfg, the KESTRUNE_LEDGER environment variable and the
 * command-line option, then turns it into a StationLedger. That is the shared ledger through
 * OpenLedger, or the station's own file ledger when no location was chosen.
 */
#include "ledger/station_choice.h"

#include <cstdlib>

#include "ledger/ledger_config.h"
#include "ledger/run_queue.h"
#include "ledger/shown_location.h"
#include "platform/platform.h"

namespace kestrune {

LedgerChoice ChooseLedger(const std::string& infos, const std::optional<std::string>& option) {
  const LedgerConfig config = LoadLedgerConfig(infos + "/" + kLedgerConfigName);
  const char* environment = std::getenv("KESTRUNE_LEDGER");

  LedgerChoice choice;
  choice.where = ChooseLedgerLocation(option, environment, config);
  choice.opening = {config.schema, config.ledgerId};
  choice.localPath = infos + "/" + kStationLedgerName;
  // A non-empty option or environment value names the ledger outright, so it makes the choice
  // usable even when Ledger.cfg is not.
  const bool overridden = (option && !option->empty()) || (environment && *environment);
  choice.usable = config.usable || overridden;
  choice.station = config.station.empty() ? GetHostName() : config.station;
  choice.queuePath = infos + "/" + kRunQueueName;
  choice.warnings = config.warnings;
  return choice;
}

std::unique_ptr<StationLedger> OpenStationLedger(const LedgerChoice& choice,
                                                 OperatorMessage& refusal) {
  // Refused before anything is opened, so no serial can be assigned.
  if (!choice.usable) {
    refusal = {"Fehler",
               "./Infos/Ledger.cfg nennt kein eindeutiges Ledger: es wird keine Seriennummer "
               "vergeben und kein Lauf eingetragen !",
               OperatorIcon::Stop};
    return nullptr;
  }
  // No location chosen: the local file ledger, with no queue and no expected ID.
  if (!choice.where) return StationLedger::Local(choice.localPath, choice.station);
  std::string error;
  std::unique_ptr<Ledger> ledger = OpenLedger(*choice.where, error, choice.opening);
  if (!ledger) {
    refusal = {"Fehler", error, OperatorIcon::Stop};
    return nullptr;
  }
  // The location is kept with its passwords hidden for messages. The expected ID from Ledger.cfg
  // may be empty; the StationLedger then learns it from the ledger.
  return std::make_unique<StationLedger>(std::move(ledger), ShownLocation(*choice.where),
                                         choice.station, choice.queuePath,
                                         choice.opening.expectedId);
}

}  // namespace kestrune
