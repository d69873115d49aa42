#include "ledger/ledger_config.h"

#include <filesystem>

#include "ledger/shown_location.h"
#include "platform/file_rights.h"
#include "platform/system_text.h"
#include "serials/config_lines.h"
#include "serials/config_tokens.h"

namespace kestrune {
LedgerConfig LoadLedgerConfig(const std::string& path) {
  LedgerConfig config;
  ConfigLineReader reader(path);
  if (!reader.IsOpen()) return config;
  config.present = true;
  std::string_view line;
  std::string keyword;
  std::string value;
  int lineNumber = 0;
  while (reader.Next(line)) {
    ++lineNumber;
    const std::size_t pos = NextToken(line, keyword);
    if (keyword != "LEDGER" && keyword != "STATION") continue;
    NextToken(line.substr(pos), value);
    if (keyword == "STATION") {
      if (value.empty()) {
        config.warnings.push_back(
            ConfigWarning("Falscher Stationsname in ./Infos/Ledger.cfg bei Zeile %i", lineNumber));
      } else {
        // The name goes into every record of the ledger: a character it cannot hold is said.
        const ProgramText station = ToProgramText(value);
        config.station = station.text;
        if (station.replaced) {
          config.warnings.push_back(ConfigWarning(
              "Der Stationsname in ./Infos/Ledger.cfg bei Zeile %i enthält Zeichen ohne "
              "Windows-1252-Form: sie werden als ? eingetragen",
              lineNumber));
        }
      }
      continue;
    }
    if (value.empty()) {
      config.warnings.push_back(
          ConfigWarning("Falscher Ort in ./Infos/Ledger.cfg bei Zeile %i", lineNumber));
      config.usable = false;
    } else if (!config.where.empty()) {
      config.warnings.push_back(
          ConfigWarning("Zweiter Ort in ./Infos/Ledger.cfg bei Zeile %i", lineNumber));
      config.usable = false;
    } else {
      config.where = value;
    }
  }
  // Named, never shown: the warning goes to the screen and the log.
  if (HoldsPassword(config.where) && IsReadableByOthers(path.c_str())) {
    config.warnings.push_back({"Warnung",
                               "./Infos/Ledger.cfg enthält das Passwort des Ledgers und ist für "
                               "alle Benutzer lesbar: chmod o-r Ledger.cfg",
                               OperatorIcon::Warning});
  }
  return config;
}

bool IsDatabaseLocation(const std::string& where) {
  return where.starts_with("postgresql://") || where.starts_with("postgres://");
}

std::optional<std::string> ChooseLedgerLocation(const std::optional<std::string>& commandLine,
                                                const char* environment, const LedgerConfig& config,
                                                const std::string& infosFolder) {
  if (commandLine && !commandLine->empty()) return *commandLine;
  if (environment != nullptr && *environment != '\0') return std::string(environment);
  const std::string& where = config.where;
  if (where.empty()) return std::nullopt;
  if (IsDatabaseLocation(where) || std::filesystem::path(where).is_absolute()) return where;
  return (std::filesystem::path(infosFolder) / where).string();
}

}  // namespace kestrune
