/*
 * Finds the schema that a PostgreSQL ledger URI names, and settles it against the one from
 * Ledger.cfg. SchemaOfUri decodes the URI's options parameter with PercentDecoded and takes the
 * first search_path entry. ChooseLedgerSchema then requires exactly one name, from either source
 * or from both when they agree.
 */
#include "ledger/ledger_uri.h"

#include <algorithm>

#include "ledger/shown_location.h"
#include "support/hex_digit.h"

namespace kestrune {

std::string PercentDecoded(const std::string& text) {
  std::string decoded;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Only a complete %XX escape is decoded; %3D becomes =, while a lone % or one followed by
    // non-hex characters is copied as it is.
    if (text[i] == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 &&
        HexDigit(text[i + 2]) >= 0) {
      decoded += static_cast<char>(HexDigit(text[i + 1]) * 16 + HexDigit(text[i + 2]));
      i += 2;
    } else {
      decoded += text[i];
    }
  }
  return decoded;
}

std::string SchemaOfUri(const std::string& uri) {
  std::size_t begin = uri.find('?');
  std::string options;
  while (begin != std::string::npos) {
    ++begin;
    // Each parameter runs from after ? or & to the next & or the end; if options= appears more
    // than once, the last one counts.
    const std::size_t end = std::min(uri.find('&', begin), uri.size());
    const std::string parameter = uri.substr(begin, end - begin);
    if (parameter.starts_with("options=")) options = PercentDecoded(parameter.substr(8));
    begin = end < uri.size() ? end : std::string::npos;
  }
  constexpr std::string_view kSetting = "search_path=";
  const std::size_t at = options.find(kSetting);
  if (at == std::string::npos) return {};
  std::string schema = options.substr(at + kSetting.size());
  // Only the first entry counts: options=-csearch_path%3Dledger,public gives "ledger".
  schema = schema.substr(0, schema.find_first_of(", "));
  // A schema in double quotes is given without them.
  if (schema.size() >= 2 && schema.front() == '"' && schema.back() == '"') {
    schema = schema.substr(1, schema.size() - 2);
  }
  return schema;
}

bool ChooseLedgerSchema(const std::string& uri, const std::string& configured, std::string& schema,
                        std::string& error) {
  const std::string named = SchemaOfUri(uri);
  // Both given and equal is accepted; only a disagreement is an error.
  if (!configured.empty() && !named.empty() && configured != named) {
    error = "./Infos/Ledger.cfg nennt das Schema " + configured + ", die URI " + named +
            ": welches das Ledger hält, bleibt offen.";
    return false;
  }
  schema = configured.empty() ? named : configured;
  if (schema.empty()) {
    error = "Die URI " + ShownLocation(uri) +
            " nennt kein Schema für die Tabellen des Ledgers (options=-csearch_path%3DSCHEMA in "
            "der URI oder SCHEMA in ./Infos/Ledger.cfg).";
    return false;
  }
  return true;
}

}  // namespace kestrune
