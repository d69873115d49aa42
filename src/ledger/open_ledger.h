#pragma once
// Opening the ledger that a location names, and making a new one there: a PostgreSQL database
// for a postgresql:// URI, otherwise a ledger file.

#include <memory>
#include <string>

#include "ledger/ledger.h"

namespace kestrune {

// What a station knows of its ledger beyond the location (Ledger.cfg).
struct LedgerOpening {
  std::string schema;      // a database ledger's schema when the URI names none
  std::string expectedId;  // the ID the ledger must have; empty: any
};

// Nothing is contacted yet: the first operation does that. Null (with `error`) for a database
// whose schema is not named clearly, or where this build has no PostgreSQL client.
std::unique_ptr<Ledger> OpenLedger(const std::string& where, std::string& error,
                                   const LedgerOpening& opening = {});

// Makes a new, empty ledger at `where` with a new ID (`ledgerId`): a ledger file, or the tables
// of a database ledger in its schema. Conflict when a ledger or another file is there already;
// Unreachable when the place cannot take one; `error` says why.
LedgerStatus CreateLedger(const std::string& where, const LedgerOpening& opening,
                          std::string& ledgerId, std::string& error);

// The database ledger of this build, its tables in `schema`; null with `error` where it has none.
std::unique_ptr<Ledger> OpenDatabaseLedger(const std::string& uri, const std::string& schema,
                                           const std::string& expectedId, std::string& error);
LedgerStatus CreateDatabaseLedger(const std::string& uri, const std::string& schema,
                                  const std::string& ledgerId, std::string& error);

}  // namespace kestrune
