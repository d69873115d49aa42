#include "ledger/ledger_config.h"

#include <algorithm>
#include <filesystem>
#include <utility>

#include "platform/file_rights.h"
#include "serials/config_lines.h"
#include "serials/config_tokens.h"

namespace kestrune {
namespace {

// Where a PostgreSQL URI holds passwords, as [first, last) spans: after "user:" in its user part
// (user:secret@host) and as the value of a password parameter.
std::vector<std::pair<std::size_t, std::size_t>> PasswordSpans(const std::string& where) {
  std::vector<std::pair<std::size_t, std::size_t>> spans;
  if (!IsDatabaseLocation(where)) return spans;
  const std::size_t start = where.find("://") + 3;
  const std::size_t authorityEnd = std::min(where.find_first_of("/?", start), where.size());
  const std::size_t at = where.rfind('@', authorityEnd);
  const std::size_t colon = where.find(':', start);
  if (at != std::string::npos && at >= start && colon < at) spans.emplace_back(colon + 1, at);
  const std::size_t query = where.find('?', start);
  for (std::size_t pos = query; pos != std::string::npos; pos = where.find('&', pos + 1)) {
    if (where.compare(pos + 1, 9, "password=") != 0) continue;
    spans.emplace_back(pos + 10, std::min(where.find('&', pos + 1), where.size()));
  }
  return spans;
}

}  // namespace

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
        config.station = value;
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
  if (!PasswordSpans(config.where).empty() && IsReadableByOthers(path.c_str())) {
    config.warnings.push_back({"Warnung",
                               "./Infos/Ledger.cfg enthält das Passwort des Ledgers und ist für "
                               "alle Benutzer lesbar: chmod o-r Ledger.cfg",
                               OperatorIcon::Warning});
  }
  return config;
}

std::string ShownLocation(const std::string& where) {
  std::string shown = where;
  const auto spans = PasswordSpans(where);
  for (auto span = spans.rbegin(); span != spans.rend(); ++span) {
    shown.replace(span->first, span->second - span->first, "***");
  }
  return shown;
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
