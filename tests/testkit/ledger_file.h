#pragma once
// A new, empty ledger file for a test, made as `kestrune ledger --create` makes one: stations
// never make a shared ledger themselves.

#include <gtest/gtest.h>

#include <string>

#include "ledger/file_ledger.h"

namespace kestrune::testkit {

// The ID of the new ledger at `path` (its folder must exist).
inline std::string MakeLedgerFile(const std::string& path) {
  const std::string ledgerId = NewLedgerId();
  std::string error;
  EXPECT_EQ(CreateLedgerFile(path, ledgerId, error), LedgerStatus::Ok) << error;
  return ledgerId;
}

}  // namespace kestrune::testkit
