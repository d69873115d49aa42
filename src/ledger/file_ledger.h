#pragma once
// The ledger in one CSV file (ledger_lines.h), on this machine or on a share that several
// stations reach. Every operation reads the whole file and appends at most one line while it
// holds the file's lock; the last identity line of a serial number is its state. The file is
// made by CreateLedgerFile alone: its first line names the ledger's ID, and a file without it is
// no ledger.

#include <string>

#include "ledger/ledger.h"

namespace kestrune {

// Makes the ledger file `path` with the ID `ledgerId`: Conflict when something is there already,
// Unreachable when its folder cannot take it; `error` says which.
LedgerStatus CreateLedgerFile(const std::string& path, const std::string& ledgerId,
                              std::string& error);

class FileLedger final : public Ledger {
 public:
  // `expectedId`: the ledger's ID the file must name; empty: any.
  explicit FileLedger(std::string path, std::string expectedId = {})
      : m_path(std::move(path)), m_expectedId(std::move(expectedId)) {}

  LedgerStatus Identify(std::string& ledgerId) override;
  LedgerStatus Read(LedgerContents& contents) override;
  LedgerStatus ReservedSerials(std::vector<std::int32_t>& serials) override;
  LedgerStatus Reserve(const LedgerIdentity& identity, const std::string& station,
                       std::int64_t time) override;
  LedgerStatus Mark(std::int32_t serial, const std::string& uniqueId, ReservationState state,
                    std::int64_t time) override;
  LedgerStatus AddRuns(const std::vector<RunRecord>& runs) override;
  std::string LastError() const override { return m_error; }

 private:
  std::string m_path;
  std::string m_expectedId;
  std::string m_error;
};

}  // namespace kestrune
