#pragma once
// A ledger's location as people may see it. A PostgreSQL URI or connection string can hold the
// role's password; messages, boxes, JSON and printed output show it as "***" instead.

#include <string>

namespace kestrune {

// `where` as shown to the operator and written into logs, as program text (a path is the system's
// text), every password in it replaced by "***": the one after "user:" in a URI's user part, the
// value of a "password=" parameter of its query, and the value of a "password" key of a key=value
// connection string.
std::string ShownLocation(const std::string& where);

// Whether `where` holds a password.
bool HoldsPassword(const std::string& where);

// `text` (a database client's error, say) with every password that `where` holds replaced by
// "***", as written there and as the client decodes it.
std::string WithoutLedgerPassword(std::string text, const std::string& where);

}  // namespace kestrune
