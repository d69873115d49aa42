#pragma once
// Infos/Ledger.cfg: where the identity ledger of a line of stations is kept, and this station's
// name. Without the file (and without a location given on the command line) there is no ledger
// and serial numbers are handed out from the range files alone.

#include <optional>
#include <string>
#include <vector>

#include "serials/operator_message.h"

namespace kestrune {

inline constexpr const char* kLedgerConfigName = "Ledger.cfg";

struct LedgerConfig {
  bool present = false;  // the file was there
  // False when a line left the location in doubt (a bad or second LEDGER line): then no identity
  // is assigned, since a guessed ledger could hand out what another station already gave.
  bool usable = true;
  std::string where;     // an absolute file path or a postgresql:// URI; empty: none given
  std::string station;   // empty: none given
  std::string schema;    // of a database ledger's tables, when the URI names none
  std::string ledgerId;  // the ID the ledger must have; empty: any
  std::vector<OperatorMessage> warnings;
};

// Reads `path`. Lines whose first token is "LEDGER", "STATION", "SCHEMA" or "LEDGER_ID" (upper
// case) take one more token, quoted where it holds blanks; every other line is a comment. A
// keyword without its value, a second LEDGER line, or a relative LEDGER path (it would name
// another file at every station) is warned about with its line number. STATION is read as the
// system's text (UTF-8 beside Windows-1252 on Linux); a character without a Windows-1252 form
// becomes '?' and is warned about.
LedgerConfig LoadLedgerConfig(const std::string& path);

// The ledger's location: the command line's value before the environment's before the file's.
// Nothing when none is given.
std::optional<std::string> ChooseLedgerLocation(const std::optional<std::string>& commandLine,
                                                const char* environment,
                                                const LedgerConfig& config);

// Whether `where` names a PostgreSQL database rather than a file.
bool IsDatabaseLocation(const std::string& where);

}  // namespace kestrune
