/*
 * Reads Ledger.cfg line by line into a LedgerConfig, and picks the ledger's location from the
 * command line, the environment or that config. The first token of each line is the keyword and
 * the next one is its value. LEDGER lines fill `where`; the table below sends STATION, SCHEMA and
 * LEDGER_ID to their fields. Every problem adds a warning with its line number. `usable` turns
 * false for any LEDGER problem and for an empty SCHEMA or LEDGER_ID, but not for an empty STATION.
 */
#include "ledger/ledger_config.h"

#include "ledger/shown_location.h"
#include "platform/file_rights.h"
#include "platform/platform.h"
#include "platform/system_text.h"
#include "serials/config_lines.h"
#include "serials/config_tokens.h"

namespace kestrune {
LedgerConfig LoadLedgerConfig(const std::string& path) {
  LedgerConfig config;
  ConfigLineReader reader(path);
  // Without the file, the config stays not present but usable, with no location and no warnings.
  if (!reader.IsOpen()) return config;
  config.present = true;
  std::string_view line;
  std::string keyword;
  std::string value;
  int lineNumber = 0;
  // The keywords besides LEDGER: where each goes, and the warning for a line without a value.
  // Only a station's name may be left in doubt; a schema or an ID in doubt is a ledger in doubt.
  const struct {
    const char* keyword;
    std::string* target;
    const char* warning;
    bool namesTheLedger;
  } others[] = {
      {"STATION", &config.station, "Falscher Stationsname in ./Infos/Ledger.cfg bei Zeile %i",
       false},
      {"SCHEMA", &config.schema, "Falsches Schema in ./Infos/Ledger.cfg bei Zeile %i", true},
      {"LEDGER_ID", &config.ledgerId, "Falsche Ledger-ID in ./Infos/Ledger.cfg bei Zeile %i", true},
  };
  while (reader.Next(line)) {
    ++lineNumber;
    // The value is read from the text after the keyword's token, so a line with a keyword only
    // yields an empty value.
    const std::size_t pos = NextToken(line, keyword);
    NextToken(line.substr(pos), value);
    if (keyword != "LEDGER") {
      // A keyword matches at most one entry; a keyword that matches none (and is not LEDGER)
      // leaves the line unread, as a comment.
      for (const auto& other : others) {
        if (keyword != other.keyword) continue;
        if (value.empty()) {
          config.warnings.push_back(ConfigWarning(other.warning, lineNumber));
          // Once false, `usable` stays false for the rest of the file.
          config.usable = config.usable && !other.namesTheLedger;
        } else if (other.target == &config.station) {
          // The name goes into every record of the ledger: a character it cannot hold is said.
          const ProgramText station = ToProgramText(value);
          config.station = station.text;
          if (station.replaced) {
            config.warnings.push_back(ConfigWarning(
                "Der Stationsname in ./Infos/Ledger.cfg bei Zeile %i enthält Zeichen ohne "
                "Windows-1252-Form: sie werden als ? eingetragen",
                lineNumber));
          }
        } else {
          *other.target = value;
        }
      }
      continue;
    }
    const char* warning = nullptr;
    if (value.empty()) {
      warning = "Falscher Ort in ./Infos/Ledger.cfg bei Zeile %i";
    } else if (!config.where.empty()) {
      warning = "Zweiter Ort in ./Infos/Ledger.cfg bei Zeile %i";
    } else if (!IsDatabaseLocation(value) && !IsAbsolutePath(value.c_str())) {
      warning = "Relativer Ort in ./Infos/Ledger.cfg bei Zeile %i";
    } else {
      config.where = value;
    }
    if (warning != nullptr) {
      config.warnings.push_back(ConfigWarning(warning, lineNumber));
      config.usable = false;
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
                                                const char* environment,
                                                const LedgerConfig& config) {
  // An empty command-line value or an empty environment variable counts as not given: an empty
  // command line with the environment set to /srv/ledger gives /srv/ledger.
  if (commandLine && !commandLine->empty()) return *commandLine;
  if (environment != nullptr && *environment != '\0') return std::string(environment);
  if (config.where.empty()) return std::nullopt;
  return config.where;
}

}  // namespace kestrune
