#pragma once
// A station's side of the ledger, as identity assignment and programming runs use it: the
// ledger, the station's name, its queue of run records, and what the operator is told. Every
// failure comes back as a message for the operator; the caller shows it.
//
// A station without a shared ledger keeps its own, a ledger file in its Infos folder that it
// makes at the first assignment (and says so): then it, too, never gives one serial number or
// MAC address to two devices. That ledger records identities only.

#include <cstdint>
#include <memory>
#include <string>

#include "device/device_identity.h"
#include "ledger/ledger.h"
#include "ledger/run_queue.h"
#include "serials/operator_message.h"
#include "support/record_array.h"

namespace kestrune {

inline constexpr const char* kStationLedgerName = "StationLedger.csv";

// The identity an OTP record carries: its serial number (24 bits) and its two MAC addresses.
LedgerIdentity IdentityOfRecord(const OtpBlock& record, const std::string& uniqueId);

class StationLedger {
 public:
  // `where` names the ledger in the station's messages: give it without passwords
  // (ShownLocation).
  // A shared ledger; `ledgerId` the ID it must have, when known in advance.
  StationLedger(std::unique_ptr<Ledger> ledger, std::string where, std::string station,
                std::string queuePath, std::string ledgerId = {});
  // The station's own ledger, the file `path`, made at its first use.
  static std::unique_ptr<StationLedger> Local(const std::string& path, std::string station);

  bool IsShared() const { return m_localPath.empty(); }

  // The first contact with a shared ledger: learns its ID, so that the run records of this
  // station go to this ledger alone, and sends what waits for it. False, with the warning, when it
  // cannot be reached.
  bool Greet(OperatorMessage& warning);

  // The serial number to propose: the lowest free one from `nextSerial` on, in a range. False,
  // with the message, when the ledger cannot be reached or the ranges are used up: then no
  // identity is assigned. True, with a notice in `message` to pass on, when this made the
  // station's own ledger.
  bool Propose(const RecordArray& ranges, std::int32_t nextSerial, std::int32_t& proposal,
               OperatorMessage& message);

  // Reserves the identity for the device before it is written: Ok, or, with the message, Conflict
  // when another device holds any part of it and another status when the ledger cannot be
  // reached. Nothing is written then. Ok may come with a notice, as Propose's.
  LedgerStatus Reserve(const LedgerIdentity& identity, std::int64_t time, OperatorMessage& message);

  // Marks the reservation written or failed after the read-back. False, with a warning, when
  // that cannot be recorded: the reservation then stays reserved, and is never given again.
  bool Confirm(const LedgerIdentity& identity, bool written, std::int64_t time,
               OperatorMessage& warning);

  // Records a run on a device, verified or not (its ID and station are filled in here). Anything
  // but Recorded comes with a warning; a verified run stays verified.
  RunRecordOutcome RecordDeviceRun(RunRecord run, OperatorMessage& warning);

 private:
  OperatorMessage Unreachable(const char* consequence) const;
  // The station's own ledger made when it is missing, with the notice; false with the refusal
  // when it cannot be made.
  bool MadeWhereMissing(OperatorMessage& message);

  std::unique_ptr<Ledger> m_ledger;
  std::string m_where;
  std::string m_station;
  std::string m_queuePath;  // empty for the station's own ledger
  std::string m_localPath;  // the station's own ledger; empty for a shared one
  std::string m_ledgerId;   // once known: the run records of this station are for it
};

}  // namespace kestrune
