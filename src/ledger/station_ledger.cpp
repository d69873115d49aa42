/*
 * Wraps a Ledger for one station, adding the station name, the run queue and the ledger's ID, and
 * turning each failing status into a German operator message. For the local form, MadeWhereMissing
 * creates the ledger file on first need, before Propose and Reserve use it. A device passes
 * through Greet, Propose, Reserve, Confirm (through Mark) and RecordDeviceRun, which goes through
 * the run queue. The ledger ID, when not given, is taken from the first Identify that succeeds.
 */
#include "ledger/station_ledger.h"

#include "ledger/file_ledger.h"
#include "ledger/ledger_assignment.h"
#include "ledger/serial_proposal.h"
#include "platform/platform.h"

namespace kestrune {

// Bytes 0–5 give the first MAC big-endian, and bytes 12–14 the serial little-endian. The second
// MAC is the first plus one, kept to 48 bits. Example: bytes 00 11 22 33 44 FF give 0x0011223344FF
// and 0x001122334500; serial bytes 39 30 00 give 12345.
LedgerIdentity IdentityOfRecord(const OtpBlock& record, const std::string& uniqueId) {
  std::uint64_t mac = 0;
  for (int i = 0; i < 6; ++i) mac = mac << 8 | record[i];
  const std::int32_t serial = record[12] | record[13] << 8 | record[14] << 16;
  return {serial, mac, (mac + 1) & 0xFFFFFFFFFFFFull, uniqueId};
}

StationLedger::StationLedger(std::unique_ptr<Ledger> ledger, std::string where, std::string station,
                             std::string queuePath, std::string ledgerId)
    : m_ledger(std::move(ledger)),
      m_where(std::move(where)),
      m_station(std::move(station)),
      m_queuePath(std::move(queuePath)),
      m_ledgerId(std::move(ledgerId)) {}

// For the local ledger the shown location is the path itself. The queue path and ledger ID are
// empty. The set m_localPath is what MadeWhereMissing checks for the file.
std::unique_ptr<StationLedger> StationLedger::Local(const std::string& path, std::string station) {
  auto local = std::make_unique<StationLedger>(std::make_unique<FileLedger>(path), path,
                                               std::move(station), std::string());
  local->m_localPath = path;
  return local;
}

bool StationLedger::MadeWhereMissing(OperatorMessage& message) {
  // True when there is nothing to make: a shared ledger, or a local file that exists already.
  if (IsShared() || GetPathKind(m_localPath.c_str()) != kPathMissing) return true;
  std::string error;
  // Conflict: another process of this station made it just now.
  if (CreateLedgerFile(m_localPath, NewLedgerId(), error) == LedgerStatus::Unreachable) {
    message = {"Fehler",
               "Das Ledger dieser Station " + m_where + " kann nicht angelegt werden !\n\n" +
                   error + "\n\nEs wird keine Seriennummer vergeben.",
               OperatorIcon::Stop};
    return false;
  }
  // On success `message` carries this notice, which Propose and Reserve pass on to the operator.
  message = {"Information",
             "Es ist kein gemeinsames Ledger eingerichtet: diese Station führt ab jetzt ihr "
             "eigenes in ./Infos/StationLedger.csv und gibt keine Seriennummer und keine "
             "MAC-Adresse zweimal aus.\n\nAndere Stationen kennen es nicht: mehrere Stationen "
             "brauchen ein gemeinsames Ledger (./Infos/Ledger.cfg).",
             OperatorIcon::Information};
  return true;
}

bool StationLedger::Greet(OperatorMessage& warning) {
  std::string ledgerId;
  if (m_ledger->Identify(ledgerId) != LedgerStatus::Ok) {
    warning = {"Warnung",
               "Das Ledger " + m_where + " ist nicht erreichbar !\n\n" + m_ledger->LastError() +
                   "\n\nEinträge von Läufen warten in ./Infos/LedgerQueue.csv.",
               OperatorIcon::Warning};
    return false;
  }
  // An ID given by Ledger.cfg is kept; only an empty one is learned here.
  if (m_ledgerId.empty()) m_ledgerId = ledgerId;
  // Its result is not checked: records that fail to go stay in the queue for a later contact.
  SendQueuedRuns(*m_ledger, m_queuePath, m_where);
  return true;
}

OperatorMessage StationLedger::Unreachable(const char* consequence) const {
  return {"Fehler",
          "Das Ledger " + m_where + " ist nicht erreichbar !\n\n" + m_ledger->LastError() + "\n\n" +
              consequence,
          OperatorIcon::Stop};
}

bool StationLedger::Propose(const RecordArray& ranges, std::int32_t nextSerial,
                            std::int32_t& proposal, OperatorMessage& message) {
  OperatorMessage notice;
  if (!MadeWhereMissing(notice)) {
    message = notice;
    return false;
  }
  // Each contact also sends what waits in the queue.
  if (IsShared()) SendQueuedRuns(*m_ledger, m_queuePath, m_where);
  std::vector<std::int32_t> reserved;
  if (m_ledger->ReservedSerials(reserved) != LedgerStatus::Ok) {
    message = Unreachable("Es wird keine Seriennummer vergeben.");
    return false;
  }
  // The serials the ledger reports as reserved are handed to ProposeSerial, so none of them is
  // offered again.
  const std::optional<std::int32_t> free = ProposeSerial(ranges, nextSerial, reserved);
  if (!free) {
    message = {"Fehler",
               "In den Bereichen aus ./Infos/MacList.cfg ist keine Seriennummer mehr frei !",
               OperatorIcon::Stop};
    return false;
  }
  message = notice;
  proposal = *free;
  return true;
}

LedgerStatus StationLedger::Reserve(const LedgerIdentity& identity, std::int64_t time,
                                    OperatorMessage& message) {
  OperatorMessage notice;
  if (!MadeWhereMissing(notice)) {
    message = notice;
    return LedgerStatus::Unreachable;
  }
  const LedgerStatus status = m_ledger->Reserve(identity, m_station, time);
  // The creation notice is passed on first and is replaced only when the reservation failed.
  message = notice;
  if (status == LedgerStatus::Conflict) {
    message = {"Fehler", m_ledger->LastError() + "\n\nEs wird nichts in das Gerät geschrieben.",
               OperatorIcon::Stop};
  } else if (status != LedgerStatus::Ok) {
    message = Unreachable("Es wird nichts in das Gerät geschrieben.");
  }
  return status;
}

bool StationLedger::Confirm(const LedgerIdentity& identity, bool written, std::int64_t time,
                            OperatorMessage& warning) {
  const ReservationState state = written ? ReservationState::Written : ReservationState::Failed;
  // A mark that fails leaves the serial reserved in the ledger, as the warning tells the operator.
  if (m_ledger->Mark(identity.serial, identity.uniqueId, state, time) == LedgerStatus::Ok) {
    return true;
  }
  warning = {"Warnung",
             "Das Ergebnis konnte nicht in das Ledger " + m_where + " eingetragen werden !\n\n" +
                 m_ledger->LastError() +
                 "\n\nDie Seriennummer bleibt dort reserviert und wird nicht wieder vergeben.",
             OperatorIcon::Warning};
  return false;
}

RunRecordOutcome StationLedger::RecordDeviceRun(RunRecord run, OperatorMessage& warning) {
  // A fresh record ID for each call, so the ledger keeps every run, even two with equal fields.
  run.recordId = NewRunRecordId(run.time);
  run.station = m_station;
  // A station that has not reached its ledger yet learns now which one it is, if it can.
  if (m_ledgerId.empty()) m_ledger->Identify(m_ledgerId);
  const RunRecordOutcome outcome = RecordRun(*m_ledger, m_queuePath, {m_ledgerId, m_where}, run);
  // Recorded needs no message; the other two outcomes each get their own warning.
  if (outcome == RunRecordOutcome::Queued) {
    warning = {"Warnung",
               "Das Ledger " + m_where +
                   " ist nicht erreichbar !\n\nDer Eintrag dieses Laufs "
                   "wartet in ./Infos/LedgerQueue.csv und wird beim nächsten Kontakt gesendet.",
               OperatorIcon::Warning};
  } else if (outcome == RunRecordOutcome::Lost) {
    warning = {"Warnung",
               "Der Eintrag dieses Laufs konnte weder in das Ledger " + m_where +
                   " noch in ./Infos/LedgerQueue.csv geschrieben werden !",
               OperatorIcon::Warning};
  }
  return outcome;
}

}  // namespace kestrune
