#pragma once
// What a PostgreSQL URI of a ledger says beyond where the server is: the schema its tables live
// in. Every station of a line must name the same schema: one that relied on the server's search
// path could meet tables of its own (where the database lets anyone create them) and hand out
// the numbers of the line again.

#include <string>

namespace kestrune {

// `text` with every %XX escape decoded.
std::string PercentDecoded(const std::string& text);

// The first schema of the search_path that the URI's "options" parameter sets
// (options=-csearch_path%3Dledger); empty when it sets none.
std::string SchemaOfUri(const std::string& uri);

// The schema of a database ledger: `configured` (Ledger.cfg's SCHEMA) or the URI's. False, with
// `error` for the operator, when neither names one or the two differ.
bool ChooseLedgerSchema(const std::string& uri, const std::string& configured, std::string& schema,
                        std::string& error);

}  // namespace kestrune
