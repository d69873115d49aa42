#include "ledger/open_ledger.h"

#include "ledger/file_ledger.h"
#include "ledger/ledger_config.h"
#include "ledger/ledger_uri.h"

namespace kestrune {

std::unique_ptr<Ledger> OpenLedger(const std::string& where, std::string& error,
                                   const LedgerOpening& opening) {
  if (!IsDatabaseLocation(where)) return std::make_unique<FileLedger>(where, opening.expectedId);
  std::string schema;
  if (!ChooseLedgerSchema(where, opening.schema, schema, error)) return nullptr;
  return OpenDatabaseLedger(where, schema, opening.expectedId, error);
}

LedgerStatus CreateLedger(const std::string& where, const LedgerOpening& opening,
                          std::string& ledgerId, std::string& error) {
  // The new ID is drawn before the type of location is known, so `ledgerId` is set even when the
  // ledger cannot be made.
  ledgerId = NewLedgerId();
  if (!IsDatabaseLocation(where)) return CreateLedgerFile(where, ledgerId, error);
  std::string schema;
  if (!ChooseLedgerSchema(where, opening.schema, schema, error)) return LedgerStatus::Unreachable;
  return CreateDatabaseLedger(where, schema, ledgerId, error);
}

}  // namespace kestrune
