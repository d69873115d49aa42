#include "ledger/open_ledger.h"

namespace kestrune {
namespace {

constexpr const char* kNoClient =
    "Dieses Programm kann kein PostgreSQL-Ledger erreichen: das Ledger muss eine Datei sein !";

}  // namespace

// Builds without libpq (the Windows build among them) keep their ledger in a file.
std::unique_ptr<Ledger> OpenDatabaseLedger(const std::string&, const std::string&,
                                           const std::string&, std::string& error) {
  error = kNoClient;
  return nullptr;
}

LedgerStatus CreateDatabaseLedger(const std::string&, const std::string&, const std::string&,
                                  std::string& error) {
  error = kNoClient;
  return LedgerStatus::Unreachable;
}

}  // namespace kestrune
