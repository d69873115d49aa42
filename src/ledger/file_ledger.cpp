/*
 * Keeps the ledger in one file. Each public operation opens a Session, which locks the file
 * (shared for reads, exclusive for changes), reads all of it, takes the ledger ID from its header
 * line and folds every complete line into a Snapshot. An identity line replaces the earlier one
 * for its serial and remaps both MACs, so the snapshot holds each serial's last state. Run lines
 * are kept once per record ID. Changes are checked against the snapshot and appended through the
 * same Session.
 */
#include "ledger/file_ledger.h"

#include <map>
#include <set>

#include "ledger/ledger_lines.h"
#include "ledger/ledger_text.h"
#include "platform/locked_file.h"
#include "platform/platform.h"

namespace kestrune {
namespace {

// Far beyond any line's lifetime of records; a larger file is not read into memory.
constexpr std::size_t kMaxLedgerBytes = std::size_t{256} << 20;

// The file as read under its lock.
struct Snapshot {
  // Ordered by serial, so Read and ReservedSerials return entries in ascending order.
  std::map<std::int32_t, LedgerEntry> bySerial;
  // Maps each MAC to the serial of the last identity line that named it.
  std::map<std::uint64_t, std::int32_t> serialOfMac;
  // Holds the record IDs seen, so a run line that is repeated in the file is kept once.
  std::set<std::string> runIds;
  std::vector<RunRecord> runs;
};

// One locked session with the file.
class Session {
 public:
  // Opens the ledger file that is there; a file that was never made a ledger, or that is
  // another ledger than `expectedId` (when given), is refused.
  Session(const std::string& path, const std::string& expectedId, LockedFile::Access access,
          std::string& error)
      : m_file(path, access, kLedgerLockWaitMs, LockedFile::Opening::ExistingOnly), m_error(error) {
    // A missing path gets the no-ledger text; any other open failure reports the file's own error.
    if (!m_file.IsOpen()) {
      m_error = GetPathKind(path.c_str()) == kPathMissing ? NoLedgerText(path) : m_file.Error();
      return;
    }
    if (!m_file.ReadAll(m_text, kMaxLedgerBytes)) {
      m_error = "cannot read the ledger " + path;
      return;
    }
    // The header is the text before the first line break. A file with no newline at all is refused
    // even if that text parses.
    const std::optional<std::string> id =
        LedgerIdOfHeader(std::string_view(m_text).substr(0, m_text.find_first_of("\r\n")));
    if (!id || m_text.find('\n') == std::string::npos) {
      m_error = NotALedgerText(path);
      return;
    }
    if (!expectedId.empty() && *id != expectedId) {
      m_error = OtherLedgerText(path, *id, expectedId);
      return;
    }
    m_id = *id;
    m_loaded = true;
    // Lines that parse as neither identity nor run lines are ignored.
    ForEachCompleteLine(m_text, [this](std::string_view line) { Take(line); });
  }

  bool Loaded() const { return m_loaded; }
  const std::string& Id() const { return m_id; }
  const Snapshot& Contents() const { return m_snapshot; }

  LedgerStatus Append(std::string lines) {
    // The append happens under the lock taken when the file was read, so no other station can
    // write between the caller's checks and these lines.
    if (m_file.Append(AfterTornLine(m_text, std::move(lines)))) return LedgerStatus::Ok;
    m_error = "cannot write the ledger";
    return LedgerStatus::Unreachable;
  }

 private:
  void Take(std::string_view line) {
    LedgerEntry entry;
    RunRecord run;
    if (ParseIdentityLine(line, entry)) {
      m_snapshot.serialOfMac[entry.identity.macA] = entry.identity.serial;
      m_snapshot.serialOfMac[entry.identity.macB] = entry.identity.serial;
      m_snapshot.bySerial[entry.identity.serial] = std::move(entry);
    } else if (ParseRunLine(line, run) && m_snapshot.runIds.insert(run.recordId).second) {
      m_snapshot.runs.push_back(std::move(run));
    }
  }

  LockedFile m_file;
  std::string& m_error;
  std::string m_text;
  std::string m_id;
  Snapshot m_snapshot;
  bool m_loaded = false;
};

}  // namespace

LedgerStatus CreateLedgerFile(const std::string& path, const std::string& ledgerId,
                              std::string& error) {
  LockedFile file(path, LockedFile::Access::Exclusive, kLedgerLockWaitMs,
                  LockedFile::Opening::NewOnly);
  if (!file.IsOpen()) {
    // If anything already exists at the path, the result is Conflict, so an existing file is never
    // replaced.
    const bool there = GetPathKind(path.c_str()) != kPathMissing;
    error = there ? SomethingThereText(path) : file.Error();
    return there ? LedgerStatus::Conflict : LedgerStatus::Unreachable;
  }
  if (file.Append(LedgerFileHeader(ledgerId))) return LedgerStatus::Ok;
  error = "cannot write the ledger " + path;
  return LedgerStatus::Unreachable;
}

LedgerStatus FileLedger::Identify(std::string& ledgerId) {
  Session session(m_path, m_expectedId, LockedFile::Access::Shared, m_error);
  if (!session.Loaded()) return LedgerStatus::Unreachable;
  ledgerId = session.Id();
  return LedgerStatus::Ok;
}

LedgerStatus FileLedger::Read(LedgerContents& contents) {
  Session session(m_path, m_expectedId, LockedFile::Access::Shared, m_error);
  if (!session.Loaded()) return LedgerStatus::Unreachable;
  contents = {};
  for (const auto& [serial, entry] : session.Contents().bySerial) {
    contents.identities.push_back(entry);
  }
  contents.runs = session.Contents().runs;
  return LedgerStatus::Ok;
}

LedgerStatus FileLedger::ReservedSerials(std::vector<std::int32_t>& serials) {
  Session session(m_path, m_expectedId, LockedFile::Access::Shared, m_error);
  if (!session.Loaded()) return LedgerStatus::Unreachable;
  serials.clear();
  for (const auto& [serial, entry] : session.Contents().bySerial) serials.push_back(serial);
  return LedgerStatus::Ok;
}

LedgerStatus FileLedger::Reserve(const LedgerIdentity& identity, const std::string& station,
                                 std::int64_t time) {
  Session session(m_path, m_expectedId, LockedFile::Access::Exclusive, m_error);
  if (!session.Loaded()) return LedgerStatus::Unreachable;
  const Snapshot& snapshot = session.Contents();
  const auto held = snapshot.bySerial.find(identity.serial);
  // The same serial with an identical identity passes, so a device re-reserving its own serial
  // just appends a new Reserved line.
  if (held != snapshot.bySerial.end() && !(held->second.identity == identity)) {
    m_error = SerialTakenText(held->second.identity);
    return LedgerStatus::Conflict;
  }
  // A MAC held under another serial conflicts even when that serial belongs to this same device.
  for (std::uint64_t mac : {identity.macA, identity.macB}) {
    const auto owner = snapshot.serialOfMac.find(mac);
    if (owner != snapshot.serialOfMac.end() && owner->second != identity.serial) {
      // The owner's serial always has an entry, because Take fills both maps from the same line.
      m_error = MacTakenText(mac, snapshot.bySerial.at(owner->second).identity);
      return LedgerStatus::Conflict;
    }
  }
  return session.Append(IdentityLine({identity, ReservationState::Reserved, station, time}));
}

LedgerStatus FileLedger::Mark(std::int32_t serial, const std::string& uniqueId,
                              ReservationState state, std::int64_t time) {
  Session session(m_path, m_expectedId, LockedFile::Access::Exclusive, m_error);
  if (!session.Loaded()) return LedgerStatus::Unreachable;
  const auto held = session.Contents().bySerial.find(serial);
  // Only the device holding the serial may mark it. The new line keeps the identity and station
  // and changes only the state and time.
  if (held == session.Contents().bySerial.end() || held->second.identity.uniqueId != uniqueId) {
    m_error = NoReservationText(serial, uniqueId);
    return LedgerStatus::Conflict;
  }
  LedgerEntry entry = held->second;
  entry.state = state;
  entry.time = time;
  return session.Append(IdentityLine(entry));
}

LedgerStatus FileLedger::AddRuns(const std::vector<RunRecord>& runs) {
  Session session(m_path, m_expectedId, LockedFile::Access::Exclusive, m_error);
  if (!session.Loaded()) return LedgerStatus::Unreachable;
  std::string lines;
  std::set<std::string> added;
  for (const RunRecord& run : runs) {
    // Skips records already in the file and duplicates within this call. Nothing is appended when
    // no record is new.
    if (!session.Contents().runIds.contains(run.recordId) && added.insert(run.recordId).second) {
      lines += RunLine(run);
    }
  }
  return lines.empty() ? LedgerStatus::Ok : session.Append(std::move(lines));
}

}  // namespace kestrune
