// The cases every store of the ledger passes alike: the file and the PostgreSQL database.

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "ledger/ledger_assignment.h"
#include "ledger/ledger_backends.h"
#include "ledger/open_ledger.h"
#include "ledger/postgres_server.h"
#include "ledger/run_queue.h"
#include "platform/platform.h"
#include "serials/mac_range.h"

namespace kestrune {
namespace {

using testkit::LedgerBackend;

// Each case gets a new ledger of the backend under test, in its own temporary folder; a backend
// that cannot be set up skips the case with the reason that NewLedgerLocation gives.
class LedgerStore : public testing::TestWithParam<LedgerBackend> {
 protected:
  void SetUp() override {
    // A range of 100 serial numbers; the exhausted-ranges case shows that the count limits the
    // reservations (a range made with 2 allows two).
    testkit::MakeOneRange(m_ranges, 100);
    std::string skip;
    m_where = NewLedgerLocation(GetParam(), m_folder, skip);
    if (m_where.empty()) GTEST_SKIP() << skip;
    m_ledger = Open(m_where);
  }

  // A place without a ledger, or with another ledger id than the expected one, still yields a
  // ledger here; the refusal shows as Unreachable on each operation, so the checks below can call
  // it. An empty expectedId accepts the ledger that is found.
  std::unique_ptr<Ledger> Open(const std::string& where, const std::string& expectedId = {}) {
    std::string error;
    auto ledger = OpenLedger(where, error, {{}, expectedId});
    EXPECT_TRUE(ledger) << error;
    return ledger;
  }

  // On failure the test goes on with a default identity, and LastError is printed beside the
  // status.
  LedgerIdentity ReserveNext(const std::string& uniqueId) {
    LedgerIdentity identity;
    EXPECT_EQ(ReserveNextFree(*m_ledger, m_ranges, 1000, uniqueId, "bench 1", 100, identity),
              LedgerStatus::Ok)
        << m_ledger->LastError();
    return identity;
  }

  // Identities come back ordered by serial number, and runs in the order they were added.
  LedgerContents Contents() {
    LedgerContents contents;
    EXPECT_EQ(m_ledger->Read(contents), LedgerStatus::Ok) << m_ledger->LastError();
    return contents;
  }

  testkit::TempFolder m_folder;
  RecordArray m_ranges;
  std::string m_where;
  std::unique_ptr<Ledger> m_ledger;
};

// Each serial takes two MACs: A gets 1000 with …1000 and …1001, B gets 1001 starting at …1002, C
// gets 1002. Once A is written, B failed and C left reserved, D still gets 1003.
TEST_P(LedgerStore, HandsOutTheLowestFreeSerialAndNeverOneReservedWhateverBecameOfIt) {
  const LedgerIdentity a = ReserveNext("A");
  const LedgerIdentity b = ReserveNext("B");
  const LedgerIdentity c = ReserveNext("C");
  EXPECT_EQ(a, (LedgerIdentity{1000, 0x020000001000ull, 0x020000001001ull, "A"}));
  EXPECT_EQ(b.serial, 1001);
  EXPECT_EQ(b.macA, 0x020000001002ull);
  EXPECT_EQ(c.serial, 1002);
  // The time passed to Mark is stored and read back with the state.
  EXPECT_EQ(m_ledger->Mark(1000, "A", ReservationState::Written, 200), LedgerStatus::Ok);
  EXPECT_EQ(m_ledger->Mark(1001, "B", ReservationState::Failed, 200), LedgerStatus::Ok);

  // Written, failed, and reserved by a station that never came back: all stay taken.
  EXPECT_EQ(ReserveNext("D").serial, 1003);
  const LedgerContents contents = Contents();
  ASSERT_EQ(contents.identities.size(), 4u);
  EXPECT_EQ(contents.identities[0].state, ReservationState::Written);
  EXPECT_EQ(contents.identities[0].time, 200);
  EXPECT_EQ(contents.identities[1].state, ReservationState::Failed);
  EXPECT_EQ(contents.identities[2].state, ReservationState::Reserved);
  EXPECT_EQ(contents.identities[2].station, "bench 1");
}

// After A holds 1000 with 0x100 and 0x101, each case touches that serial or one of its MACs, even
// the same device A under another serial, and each must be refused with an explanation. Marking
// with another device's id, or a serial nobody holds, is refused too, and the ledger keeps its
// single reservation.
TEST_P(LedgerStore, RefusesWhatAnotherDeviceHoldsAndChangesNothing) {
  ASSERT_EQ(m_ledger->Reserve({1000, 0x100, 0x101, "A"}, "bench 1", 1), LedgerStatus::Ok);
  const struct {
    const char* what;
    LedgerIdentity identity;
    LedgerStatus expected;
  } cases[] = {
      {"its serial number", {1000, 0x200, 0x201, "B"}, LedgerStatus::Conflict},
      {"its serial number with the same MACs", {1000, 0x100, 0x101, "B"}, LedgerStatus::Conflict},
      {"its first MAC as a second", {1001, 0x0FF, 0x100, "B"}, LedgerStatus::Conflict},
      {"its second MAC as a first", {1001, 0x101, 0x102, "B"}, LedgerStatus::Conflict},
      {"the device's own MAC under another serial",
       {1001, 0x100, 0x300, "A"},
       LedgerStatus::Conflict},
      {"the device's own serial with other MACs",
       {1000, 0x400, 0x401, "A"},
       LedgerStatus::Conflict},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(m_ledger->Reserve(c.identity, "bench 2", 2), c.expected) << c.what;
    EXPECT_FALSE(m_ledger->LastError().empty()) << c.what;
  }
  EXPECT_EQ(m_ledger->Mark(1000, "B", ReservationState::Written, 3), LedgerStatus::Conflict);
  EXPECT_EQ(m_ledger->Mark(1234, "A", ReservationState::Written, 3), LedgerStatus::Conflict);

  const LedgerContents contents = Contents();
  ASSERT_EQ(contents.identities.size(), 1u);
  EXPECT_EQ(contents.identities[0].identity, (LedgerIdentity{1000, 0x100, 0x101, "A"}));
  EXPECT_EQ(contents.identities[0].state, ReservationState::Reserved);

  // The device may take its own reservation again, to try a failed write once more.
  ASSERT_EQ(m_ledger->Mark(1000, "A", ReservationState::Failed, 4), LedgerStatus::Ok);
  // Once the device's own reservation is marked Failed, that same device may reserve it again from
  // another station, and it becomes Reserved once more.
  EXPECT_EQ(m_ledger->Reserve({1000, 0x100, 0x101, "A"}, "bench 2", 5), LedgerStatus::Ok);
  EXPECT_EQ(Contents().identities.at(0).state, ReservationState::Reserved);
}

// A replaced identity: the device takes a second serial number and keeps the first reserved.
TEST_P(LedgerStore, ADeviceMayHoldASecondSerialNumber) {
  ASSERT_EQ(m_ledger->Reserve({1000, 0x100, 0x101, "A"}, "bench 1", 1), LedgerStatus::Ok);
  ASSERT_EQ(m_ledger->Mark(1000, "A", ReservationState::Written, 2), LedgerStatus::Ok);
  // With its first serial written, device A reserves a second with new MACs; both serials remain
  // listed in ascending order.
  EXPECT_EQ(m_ledger->Reserve({1001, 0x102, 0x103, "A"}, "bench 1", 3), LedgerStatus::Ok)
      << m_ledger->LastError();
  std::vector<std::int32_t> serials;
  ASSERT_EQ(m_ledger->ReservedSerials(serials), LedgerStatus::Ok);
  EXPECT_EQ(serials, (std::vector<std::int32_t>{1000, 1001}));
}

TEST_P(LedgerStore, AProposalWhoseMacsAnotherSerialHoldsIsPassedOver) {
  // A second range whose addresses run into the first one's: 1000's MACs are taken by 5000.
  ASSERT_EQ(m_ledger->Reserve({5000, 0x020000001001ull, 0x020000001002ull, "X"}, "b", 1),
            LedgerStatus::Ok);
  // The MACs …1001 and …1002 are held by 5000, so the proposal for 1000 (…1000, …1001) and the one
  // for 1001 (…1002, …1003) are both passed over, and A gets 1002 with …1004 and …1005.
  EXPECT_EQ(ReserveNext("A").serial, 1002);
}

TEST_P(LedgerStore, RunsAreKeptOnceInTheirOrderWithTheirTexts) {
  // The texts hold a semicolon, quotes, an umlaut and a hexadecimal address, so each store has to
  // give them back unchanged.
  RunRecord first{"r1", 10, "Bänk; 1", "A", "fw \"neu\".bin", "STM32F405", "1.2", "x"};
  first.firmwareSha256 = std::string(64, 'e');
  first.toolVersion = "1.01";
  RunRecord second = first;
  second.recordId = "r2";
  second.verdict = RunVerdict::Failed;
  second.reason = "Der Flash-Sektor bei 08004000h konnte nicht geschrieben werden; \"!\"";
  RunRecord third = second;
  third.recordId = "r3";
  third.verdict = RunVerdict::Aborted;
  third.reason = "... User-Abbruch ...";
  ASSERT_EQ(m_ledger->AddRuns({first, second, third}), LedgerStatus::Ok) << m_ledger->LastError();
  // Adding records that are already stored, in another order, adds nothing and leaves the first
  // order.
  ASSERT_EQ(m_ledger->AddRuns({second, first}), LedgerStatus::Ok);
  EXPECT_EQ(Contents().runs, (std::vector<RunRecord>{first, second, third}));
}

// Stations never make a ledger: only CreateLedger does, and only where none is. A place without
// one, or with another ledger than the one expected, is out of reach with the reason.
TEST_P(LedgerStore, OnlyAnExistingLedgerOfTheExpectedIdIsOpened) {
  std::string ledgerId;
  ASSERT_EQ(m_ledger->Identify(ledgerId), LedgerStatus::Ok) << m_ledger->LastError();
  // A ledger id has 32 characters, and a second CreateLedger at the same place is refused with an
  // error.
  EXPECT_EQ(ledgerId.size(), 32u);
  std::string second;
  std::string error;
  EXPECT_EQ(CreateLedger(m_where, {}, second, error), LedgerStatus::Conflict);
  EXPECT_NE(error, "");
  std::string seen;
  EXPECT_EQ(Open(m_where, ledgerId)->Identify(seen), LedgerStatus::Ok);
  EXPECT_EQ(seen, ledgerId);

  // A mistyped file name; the database's other schema.
  const bool file = GetParam() == LedgerBackend::File;
  // For the file store, a misspelled file name in the share folder; for the database, the same
  // location with the search_path set to public instead of ledger.
  const std::string none = file ? m_folder.File("share/ledgr.csv")
                                : std::regex_replace(m_where, std::regex("search_path%3Dledger"),
                                                     "search_path%3Dpublic");
  const struct {
    std::string where;
    std::string expectedId;
    std::string reason;  // a part of LastError()
  } cases[] = {
      {none, "", "kein Ledger"},
      {m_where, "0123456789abcdef0123456789abcdef", "0123456789abcdef0123456789abcdef"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where + " " + c.expectedId);
    const std::unique_ptr<Ledger> ledger = Open(c.where, c.expectedId);
    std::vector<std::int32_t> serials;
    LedgerContents contents;
    // Every operation is refused, and LastError holds the reason: "kein Ledger" where there is
    // none, or the expected id that the ledger found did not match.
    EXPECT_EQ(ledger->Identify(seen), LedgerStatus::Unreachable);
    EXPECT_EQ(ledger->ReservedSerials(serials), LedgerStatus::Unreachable);
    EXPECT_EQ(ledger->Read(contents), LedgerStatus::Unreachable);
    EXPECT_EQ(ledger->Reserve({1000, 0x100, 0x101, "A"}, "b", 1), LedgerStatus::Unreachable);
    EXPECT_EQ(ledger->AddRuns({{"r1", 10, "b", "A", "fw.bin", "STM32F405", "1.2", "d"}}),
              LedgerStatus::Unreachable);
    EXPECT_NE(ledger->LastError().find(c.reason), std::string::npos) << ledger->LastError();
  }
  // Nothing was made where there was no ledger: one can be made there now.
  EXPECT_EQ(CreateLedger(none, {}, second, error), LedgerStatus::Ok) << error;
  EXPECT_NE(second, ledgerId);
  EXPECT_TRUE(Contents().identities.empty());
}

TEST_P(LedgerStore, ARunRecordWaitsInTheQueueWhileTheLedgerIsAwayAndGoesAtTheNextContact) {
  const std::string queue = m_folder.File("LedgerQueue.csv");
  std::string ledgerId;
  ASSERT_EQ(m_ledger->Identify(ledgerId), LedgerStatus::Ok) << m_ledger->LastError();
  const RunDestination destination{ledgerId, m_where};
  const RunRecord before{"r0", 9, "b", "Z", "fw.bin", "STM32F405", "1.1", "d"};
  // Sent directly while the ledger can be reached; it must come out first in the contents.
  ASSERT_EQ(RecordRun(*m_ledger, queue, destination, before), RunRecordOutcome::Recorded);

  // The share or the database server goes away.
  const std::filesystem::path share = m_folder.File("share");
  const std::filesystem::path moved = m_folder.File("moved");
  // Renaming the share folder takes the file ledger away, and stopping the server does the same
  // for the database.
  if (GetParam() == LedgerBackend::File) {
    std::filesystem::rename(share, moved);
  } else {
    ASSERT_TRUE(testkit::PostgresServer::Shared().Stop());
  }
  LedgerIdentity identity;
  EXPECT_EQ(ReserveNextFree(*m_ledger, m_ranges, 1000, "A", "b", 1, identity),
            LedgerStatus::Unreachable);
  EXPECT_FALSE(m_ledger->LastError().empty());
  const RunRecord run{"r1", 10, "b", "A", "fw.bin", "STM32F405", "1.2", "d"};
  const RunRecord next{"r2", 11, "b", "B", "fw.bin", "STM32F405", "1.2", "d"};
  EXPECT_EQ(RecordRun(*m_ledger, queue, destination, run), RunRecordOutcome::Queued);
  EXPECT_EQ(RecordRun(*m_ledger, queue, destination, next), RunRecordOutcome::Queued);
  // Sending fails while the ledger is away, and the two runs stay queued.
  EXPECT_FALSE(SendQueuedRuns(*m_ledger, queue, m_where));

  if (GetParam() == LedgerBackend::File) {
    std::filesystem::rename(moved, share);
  } else {
    ASSERT_TRUE(testkit::PostgresServer::Shared().Start());
  }
  // The first send delivers both queued runs; a second finds nothing left and still succeeds. The
  // runs stand after the direct one in the order they were queued, and the queue file is left at
  // size 0.
  EXPECT_TRUE(SendQueuedRuns(*m_ledger, queue, m_where)) << m_ledger->LastError();
  EXPECT_TRUE(SendQueuedRuns(*m_ledger, queue, m_where));
  EXPECT_EQ(Contents().runs, (std::vector<RunRecord>{before, run, next}));
  EXPECT_EQ(GetPlainFileSize(queue.c_str()), 0);
}

// A server that restarted between two operations dropped the station's connection: the next
// operation connects again and goes through.
// Only a database ledger has a connection that can drop.
class DatabaseLedgerStore : public LedgerStore {};

// After the restart the next reservation still succeeds and gets 1001, because A keeps 1000.
TEST_P(DatabaseLedgerStore, ADroppedConnectionIsMadeAgainOnce) {
  ReserveNext("A");
  ASSERT_TRUE(testkit::PostgresServer::Shared().Stop());
  ASSERT_TRUE(testkit::PostgresServer::Shared().Start());
  EXPECT_EQ(ReserveNext("B").serial, 1001);
}

// A range of two serials: A and B take both, and C is told the ranges are exhausted.
TEST_P(LedgerStore, ExhaustedRangesAreSaid) {
  RecordArray small;
  testkit::MakeOneRange(small, 2);
  LedgerIdentity identity;
  for (const char* id : {"A", "B"}) {
    ASSERT_EQ(ReserveNextFree(*m_ledger, small, 1000, id, "b", 1, identity), LedgerStatus::Ok);
  }
  EXPECT_EQ(ReserveNextFree(*m_ledger, small, 1000, "C", "b", 1, identity),
            LedgerStatus::Exhausted);
}

// Both stores run the common cases, while the dropped-connection case runs on the database only.
INSTANTIATE_TEST_SUITE_P(Backends, LedgerStore, testkit::EveryBackend(), testkit::BackendName);
INSTANTIATE_TEST_SUITE_P(Backends, DatabaseLedgerStore, testing::Values(LedgerBackend::Postgres),
                         testkit::BackendName);

}  // namespace
}  // namespace kestrune
