// A ledger location that holds the database role's password: no message, box text, JSON answer or
// printed output names that password, whatever became of the ledger.

#include <gtest/gtest.h>

#include <filesystem>

#include "ledger/ledger_backends.h"
#include "ledger/open_ledger.h"
#include "ledger/postgres_server.h"
#include "ledger/station_choice.h"
#include "testkit/child_processes.h"
#include "testkit/quick_device.h"

namespace kestrune {
namespace {

using testkit::ReadFileText;

// The password placed in every location below; each check searches the whole output for this exact
// text, so it must not also occur in a caption, a file name or any other part of a location.
constexpr const char* kSecret = "Geheim-7q";

// Records a failure without ending the test when the text holds the password anywhere; the context
// names the case, and the whole text follows it so the failing output can be read.
void ExpectHidden(const std::string& text, const std::string& context) {
  EXPECT_EQ(text.find(kSecret), std::string::npos) << context << "\n" << text;
}

// The station's own messages, for a database it cannot reach and a queue it cannot write.
TEST(LedgerSecrets, EveryStationMessageShowsTheLocationWithoutItsPassword) {
  // The host is a socket folder that does not exist, so no connection can be made and every
  // operation has to report the location; %3D is the URL escape of '='.
  const std::string where = std::string("postgresql://kestrune:") + kSecret +
                            "@/ledger?host=/nonexistent-kestrune&options=-csearch_path%3Dledger";
  testkit::TempFolder folder;
  LedgerChoice choice;
  choice.where = where;
  choice.station = "Platz 1";
  // The folder "missing" is never created inside the temporary folder, so the station cannot write
  // its queue either.
  choice.queuePath = folder.File("missing/Queue.csv");
  OperatorMessage refusal;
  const std::unique_ptr<StationLedger> opened = OpenStationLedger(choice, refusal);
  // When opening already refuses this choice there is no station to test, so the case is skipped
  // with the refusal's text rather than failed.
  if (!opened) GTEST_SKIP() << refusal.text;
  StationLedger& station = *opened;
  RecordArray ranges;
  testkit::MakeOneRange(ranges, 10);
  const LedgerIdentity identity{1000, 0x020000001000, 0x020000001001, "UID"};
  OperatorMessage proposal, reservation, confirmation, run;
  std::int32_t serial = 0;
  // Each operation fails for want of the server, and the run comes back Lost rather than queued
  // because the queue cannot be written; each fills its own message.
  EXPECT_FALSE(station.Propose(ranges, 1000, serial, proposal));
  EXPECT_EQ(station.Reserve(identity, 1, reservation), LedgerStatus::Unreachable);
  EXPECT_FALSE(station.Confirm(identity, true, 2, confirmation));
  EXPECT_EQ(station.RecordDeviceRun({"", 3, "", "UID", "fw.bin", "K", "1", "d"}, run),
            RunRecordOutcome::Lost);
  // Whichever operation filled it, each message must hide the password and still name the
  // location, the user kept and *** where the password stood.
  for (const OperatorMessage* message : {&proposal, &reservation, &confirmation, &run}) {
    ExpectHidden(message->text, message->caption);
    EXPECT_NE(message->text.find("postgresql://kestrune:***@/ledger"), std::string::npos)
        << message->text;
  }
}

#ifndef _WIN32
// The real program, its standard output and error together, with every command that reaches the
// ledger and every way that a location holding a password can fail or work.
class LedgerSecretsCommands : public testing::Test {
 protected:
  // Skips when the shared test server is unavailable, then writes one MAC range, a next serial
  // number and a bench file that simulates a single device, so the program can run every command
  // below without hardware.
  void SetUp() override {
    const std::string& unavailable = testkit::PostgresServer::Shared().Unavailable();
    if (!unavailable.empty()) GTEST_SKIP() << unavailable;
    std::filesystem::create_directories(m_folder.File("Infos"));
    testkit::WriteFileText(m_folder.File("Infos/MacList.cfg"),
                           "RANGE 02-4B-53-00-00-00 1000 100000\n");
    testkit::WriteFileText(m_folder.File("Infos/NextSerial.cfg"), "100000\n");
    testkit::WriteFileText(m_folder.File("bench.json"),
                           std::string("{\"devices\": [{") + testkit::kQuickDeviceSettings + "}]}");
  }

  // The shell runs the program by exec, with 2>&1 so its error output lands in the same file; $0
  // is the program and "$@" the remaining arguments, each passed as one word. The command comes
  // after the common options, and --ledger with the location always last.
  std::string Run(const std::vector<std::string>& command, const std::string& where) {
    std::vector<std::string> args = {"/bin/sh",
                                     "-c",
                                     "exec \"$0\" \"$@\" 2>&1",
                                     KESTRUNE_PROGRAM,
                                     "--simulate=" + m_folder.File("bench.json"),
                                     "--infos",
                                     m_folder.File("Infos")};
    args.insert(args.end(), command.begin(), command.end());
    args.insert(args.end(), {"--ledger", where});
    // Each run writes a new numbered file (output1, output2, …), so one run never reads another's
    // output.
    const std::string output = m_folder.File("output" + std::to_string(++m_runs));
    m_processes.Wait(m_processes.Start(args, {}, output));
    return ReadFileText(output);
  }

  testkit::TempFolder m_folder;
  int m_runs = 0;
  testkit::ChildProcesses m_processes;  // declared after the folder: they end before it goes
};

TEST_F(LedgerSecretsCommands, NoCommandPrintsThePasswordWhateverBecomesOfTheLedger) {
  // The tests' server trusts its socket: it takes any password.
  std::string reachable = testkit::PostgresServer::Shared().NewDatabase();
  // Puts ":" and the password in front of '@', after the user name; the test server accepts any
  // password, so this location still reaches the database.
  reachable.insert(reachable.find('@'), std::string(":") + kSecret);
  std::string ledgerId;
  std::string error;
  // The reached case needs an existing ledger at this location.
  ASSERT_EQ(CreateLedger(reachable, {}, ledgerId, error), LedgerStatus::Ok) << error;
  // Replaces whatever lies between "@/" and '?' with the new name: with "@/" at 20 and '?' at 27,
  // the five characters from 22 become "nosuchdatabase".
  std::string missingDatabase = reachable;
  missingDatabase.replace(missingDatabase.find("@/") + 2,
                          missingDatabase.find('?') - missingDatabase.find("@/") - 2,
                          "nosuchdatabase");
  // Reached marks the one location where the program gets to its ledger; only the others must show
  // the stars. "No schema" cuts the location off before "&options", which drops the search_path
  // option, and "%zz" is not a valid percent escape.
  const struct {
    const char* name;
    std::string where;
    bool reached;
  } locations[] = {
      {"server not there",
       std::string("postgresql://kestrune:") + kSecret +
           "@/ledger?host=/nonexistent-kestrune&options=-csearch_path%3Dledger",
       false},
      {"password in the query",
       std::string("postgresql://kestrune@/ledger?host=/nonexistent-"
                   "kestrune&connect_timeout=3&options=-csearch_path%3Dledger&password=") +
           kSecret,
       false},
      {"URI the client cannot read, and quotes",
       std::string("postgresql://kestrune:") + kSecret +
           "%zz@/ledger?host=/nonexistent&options=-csearch_path%3Dledger",
       false},
      {"no schema", reachable.substr(0, reachable.find("&options")), false},
      {"no such database", missingDatabase, false},
      {"reached", reachable, true},
  };
  const std::vector<std::vector<std::string>> commands = {
      {"ledger"},
      {"--json", "ledger"},
      {"--json", "set-identity", "--yes"},
      {"program", KESTRUNE_SAMPLE_FIRMWARE},
      {"--json", "program", KESTRUNE_SAMPLE_FIRMWARE},
  };
  for (const auto& location : locations) {
    for (const std::vector<std::string>& command : commands) {
      // The bool indexes 0 or 1: {"--json", "ledger"} gives "ledger", and {"ledger"} gives its
      // only word.
      const std::string context = std::string(location.name) + ": " + command[command.size() > 1];
      const std::string output = Run(command, location.where);
      ExpectHidden(output, context);
      // Where the ledger fails, the message names it, with the stars in the password's place.
      if (!location.reached) {
        EXPECT_NE(output.find("***"), std::string::npos) << context << output;
      }
    }
  }
}
#endif

}  // namespace
}  // namespace kestrune
