/*
 * Tests the `ledger` command of the command line against a ledger file that each test starts from.
 * SetUp writes MacList.cfg and Ledger.cfg into an infos folder and creates the ledger. It then
 * fills the ledger with two reservations, only the first marked written, and one run for the
 * first. Run puts "ledger --infos <folder>" in front of each argument list, and each test checks
 * the exit status, stdout (text or JSON), stderr and the files left on disk.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>

#include "cli/cli.h"
#include "ledger/file_ledger.h"
#include "ledger/run_queue.h"
#include "testkit/cli_outcome.h"
#include "testkit/ledger_file.h"
#include "testkit/temp_folder.h"

namespace kestrune::cli {
namespace {

using Outcome = testkit::CliOutcome;

class LedgerCommand : public testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(m_folder.File("infos"));
    // The check below counts ten identities in this range: 1 written, 1 reserved but unconfirmed
    // and 8 free.
    testkit::WriteFileText(m_folder.File("infos/MacList.cfg"), "RANGE 02-00-00-00-10-00 10 1000\n");
    // Ledger.cfg names the ledger file in quotes; the last test overwrites it to try missing,
    // doubled and ID-bound LEDGER lines.
    testkit::WriteFileText(m_folder.File("infos/Ledger.cfg"),
                           "# the line's share\nLEDGER \"" + m_folder.File("infos/ledger.csv") +
                               "\"\nSTATION \"Platz 2\"\n");
    // The ID is kept so tests can match it against Ledger.cfg's LEDGER_ID and against the ledger
    // ID that queued records carry.
    m_ledgerId = testkit::MakeLedgerFile(m_folder.File("infos/ledger.csv"));
    FileLedger ledger(m_folder.File("infos/ledger.csv"));
    // Identity 1000 gets MACs ...10-00 and ...10-01; ASSERT in SetUp ends the test at once if the
    // ledger refuses.
    ASSERT_EQ(ledger.Reserve({1000, 0x020000001000, 0x020000001001, "UID-A"}, "Platz 1", 10),
              LedgerStatus::Ok);
    ASSERT_EQ(ledger.Mark(1000, "UID-A", ReservationState::Written, 11), LedgerStatus::Ok);
    // Identity 1001 is reserved but never marked, so --check reports UID-B as unconfirmed.
    ASSERT_EQ(ledger.Reserve({1001, 0x020000001002, 0x020000001003, "UID-B"}, "Platz 2", 12),
              LedgerStatus::Ok);
    // The only run belongs to UID-A, so every --find for it must also show fw.bin.
    ASSERT_EQ(ledger.AddRuns({{"r1", 13, "Platz 1", "UID-A", "fw.bin", "STM32F405", "1.2", "d"}}),
              LedgerStatus::Ok);
  }

  Outcome Run(std::vector<std::string> argv) {
    // The prefix goes first so the test's own options always follow the command and its infos
    // folder.
    argv.insert(argv.begin(), {"ledger", "--infos", m_folder.File("infos")});
    return testkit::RunKestrune(argv);
  }

  testkit::TempFolder m_folder;
  std::string m_ledgerId;
};

TEST_F(LedgerCommand, ShowsFindsAndChecksWhatTheLedgerOfLedgerCfgHolds) {
  const Outcome shown = Run({"--json"});
  ASSERT_EQ(shown.status, kExitOk) << shown.err;
  const auto all = nlohmann::json::parse(shown.out);
  ASSERT_EQ(all["identities"].size(), 2u);
  // Identities are listed in reservation order: [0] is 1000 (written), and [1] is 1001 with macA
  // ...10-02.
  EXPECT_EQ(all["identities"][0]["state"], "written");
  EXPECT_EQ(all["identities"][1]["macA"], "02-00-00-00-10-02");
  EXPECT_EQ(all["runs"][0]["uniqueId"], "UID-A");

  // The five keys are one identity in five forms: unique ID, number, dashed second MAC, first MAC
  // as 12 bare hex digits, and colon-separated MAC; none may bring in UID-B.
  for (const char* key :
       {"UID-A", "1000", "02-00-00-00-10-01", "020000001000", "02:00:00:00:10:01"}) {
    const Outcome found = Run({"--find", key});
    EXPECT_EQ(found.status, kExitOk) << key;
    EXPECT_NE(found.out.find("02-00-00-00-10-01"), std::string::npos) << key;
    EXPECT_NE(found.out.find("UID-A"), std::string::npos) << key;
    EXPECT_EQ(found.out.find("UID-B"), std::string::npos) << key;
    EXPECT_NE(found.out.find("fw.bin"), std::string::npos) << key;
  }
  // A key that matches nothing exits with kExitFailed rather than printing an empty list.
  EXPECT_EQ(Run({"--find", "999"}).status, kExitFailed);

  const Outcome checked = Run({"--check", "--json"});
  ASSERT_EQ(checked.status, kExitOk) << checked.err;
  const auto ranges = nlohmann::json::parse(checked.out)["ranges"];
  EXPECT_EQ(ranges[0]["written"], 1);
  EXPECT_EQ(ranges[0]["unconfirmed"][0]["uniqueId"], "UID-B");
  // 10 in range - 1 written - 1 unconfirmed = 8 free.
  EXPECT_EQ(ranges[0]["free"], 8);
  EXPECT_NE(
      Run({"--check"}).out.find("1 written, 0 failed, 1 reserved but never confirmed, 8 free"),
      std::string::npos);
}

// A run line of an earlier version (eight fields) is a verified run; a run that failed is shown
// apart, with the text its operator was shown.
TEST_F(LedgerCommand, ShowsFailedRunsApartAndReadsRunLinesOfEarlierVersions) {
  const std::string ledger = m_folder.File("infos/ledger.csv");
  // The appended line has eight fields and time 9, and it carries no hash, tool version or
  // verdict.
  testkit::WriteFileText(
      ledger, testkit::ReadFileText(ledger) + "run;r0;9;Platz 1;UID-B;old.bin;STM32F405;1.0;d\n");
  FileLedger file(ledger);
  ASSERT_EQ(file.AddRuns({{"r2", 14, "Platz 2", "UID-B", "fw.bin", "STM32F405", "1.2", "d",
                           std::string(64, 'c'), "1.01", RunVerdict::Failed,
                           "Der Flash-Sektor bei 08004000h konnte nicht geschrieben werden !"}}),
            LedgerStatus::Ok);

  const Outcome shown = Run({});
  ASSERT_EQ(shown.status, kExitOk) << shown.err;
  // The text output lists verified runs first, then a "runs not verified" section that holds the
  // failure text.
  const std::size_t failed = shown.out.find("runs not verified: 1\n");
  EXPECT_NE(shown.out.find("verified runs: 2\n"), std::string::npos) << shown.out;
  ASSERT_NE(failed, std::string::npos) << shown.out;
  EXPECT_LT(shown.out.find("old.bin"), failed);
  EXPECT_GT(shown.out.find("failed: Der Flash-Sektor bei 08004000h"), failed) << shown.out;

  const auto runs = nlohmann::json::parse(Run({"--json"}).out)["runs"];
  // Runs come back in file order, not by time: r1 (13), then r0 (9), then r2 (14).
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[1]["recordId"], "r0");
  EXPECT_EQ(runs[1]["result"], "verified");
  // An eight-field line reads as verified, with an empty hash.
  EXPECT_EQ(runs[1]["firmwareSha256"], "");
  EXPECT_EQ(runs[2]["result"], "failed");
  EXPECT_EQ(runs[2]["firmwareSha256"], std::string(64, 'c'));
  EXPECT_EQ(runs[2]["toolVersion"], "1.01");
}

// What waits for this ledger is sent; a record for another ledger keeps waiting.
TEST_F(LedgerCommand, SendsWhatTheStationsQueueHoldsForThisLedger) {
  // The ledger's folder does not exist, so RecordRun cannot reach it and queues both records in
  // LedgerQueue.csv.
  FileLedger away(m_folder.File("nowhere/ledger.csv"));
  const std::string queue = m_folder.File("infos/LedgerQueue.csv");
  const RunRecord mine{"r2", 14, "Platz 2", "UID-B", "fw.bin", "STM32F405", "1.2", "d"};
  const RunRecord other{"r3", 15, "Platz 2", "UID-C", "fw.bin", "STM32F405", "1.2", "d"};
  ASSERT_EQ(RecordRun(away, queue, {m_ledgerId, "x"}, mine), RunRecordOutcome::Queued);
  ASSERT_EQ(RecordRun(away, queue, {"another", "x"}, other), RunRecordOutcome::Queued);
  const auto all = nlohmann::json::parse(Run({"--json"}).out);
  // Running the command sends r2 into this ledger next to r1; r3 carries "another" as its ID and
  // stays queued.
  ASSERT_EQ(all["runs"].size(), 2u);
  EXPECT_EQ(all["runs"][1]["recordId"], "r2");
  const std::string waiting = testkit::ReadFileText(queue);
  EXPECT_EQ(waiting.find("r2"), std::string::npos) << waiting;
  EXPECT_NE(waiting.find("r3"), std::string::npos) << waiting;
}

// A ledger is made on purpose only: --create makes one where nothing is, never over anything;
// a mistyped location makes nothing.
TEST_F(LedgerCommand, CreatesALedgerOnlyWhereNothingIs) {
  const std::string where = m_folder.File("infos/new.csv");
  const Outcome made = Run({"--json", "--create", where});
  ASSERT_EQ(made.status, kExitOk) << made.err;
  const std::string ledgerId = nlohmann::json::parse(made.out)["ledgerId"];
  // The new ledger's ID is 32 characters long and heads the file's first line.
  EXPECT_EQ(ledgerId.size(), 32u);
  const std::string text = testkit::ReadFileText(where);
  EXPECT_TRUE(text.starts_with("# Kestrune identity ledger " + ledgerId + "\n")) << text;
  const Outcome shown = Run({"--ledger", where});
  EXPECT_EQ(shown.status, kExitOk) << shown.err;

  const Outcome again = Run({"--create", where});
  // A second --create on the same path is refused and leaves the file byte for byte as it was.
  EXPECT_EQ(again.status, kExitRefused);
  EXPECT_NE(again.err.find("schon etwas"), std::string::npos) << again.err;
  EXPECT_EQ(testkit::ReadFileText(where), text);

  // --ledger at a path where nothing exists fails and does not create the file.
  const Outcome typo = Run({"--ledger", m_folder.File("infos/typo.csv")});
  EXPECT_EQ(typo.status, kExitFailed);
  EXPECT_NE(typo.err.find("kein Ledger"), std::string::npos) << typo.err;
  EXPECT_FALSE(std::filesystem::exists(m_folder.File("infos/typo.csv")));
}

TEST_F(LedgerCommand, RefusesWithoutALedgerAndFailsWhenItCannotBeReached) {
  testkit::WriteFileText(m_folder.File("infos/Ledger.cfg"), "STATION x\n");
  EXPECT_EQ(Run({}).status, kExitRefused);
  testkit::WriteFileText(
      m_folder.File("infos/Ledger.cfg"),
      "LEDGER \"" + m_folder.File("a.csv") + "\"\nLEDGER \"" + m_folder.File("b.csv") + "\"\n");
  const Outcome doubtful = Run({});
  EXPECT_EQ(doubtful.status, kExitRefused);
  EXPECT_NE(doubtful.err.find("Zweiter Ort in ./Infos/Ledger.cfg bei Zeile 2"), std::string::npos);
  // A ledger under a folder that does not exist fails with both an English and a German message.
  const Outcome away = Run({"--ledger", m_folder.File("nowhere/ledger.csv")});
  EXPECT_EQ(away.status, kExitFailed);
  EXPECT_NE(away.err.find("cannot be reached"), std::string::npos);
  EXPECT_NE(away.err.find("kein Ledger"), std::string::npos) << away.err;

  // Ledger.cfg names the ledger's ID: another one at the place is refused with both IDs.
  const std::string where = "LEDGER \"" + m_folder.File("infos/ledger.csv") + "\"\n";
  testkit::WriteFileText(m_folder.File("infos/Ledger.cfg"),
                         where + "LEDGER_ID 0123456789abcdef0123456789abcdef\n");
  const Outcome other = Run({});
  EXPECT_EQ(other.status, kExitFailed);
  EXPECT_NE(other.err.find("hat die ID " + m_ledgerId), std::string::npos) << other.err;
  EXPECT_NE(other.err.find("erwartet 0123456789abcdef0123456789abcdef"), std::string::npos);
  // With the matching ID the command succeeds, even though the last line has no newline.
  testkit::WriteFileText(m_folder.File("infos/Ledger.cfg"), where + "LEDGER_ID " + m_ledgerId);
  EXPECT_EQ(Run({}).status, kExitOk);
}

}  // namespace
}  // namespace kestrune::cli
