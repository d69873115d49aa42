// A line of stations through the real commands: each station is a process that runs `kestrune
// set-identity` on one fresh simulated device after another, all on one ledger. No serial number
// and no MAC address is given twice, every identity a station was told of is in the ledger, also
// when stations are killed at any point; and a run whose ledger stops meanwhile ends verified,
// its record queued and sent at the next contact.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <random>
#include <regex>
#include <thread>

#include "ledger/ledger_backends.h"
#include "ledger/open_ledger.h"
#include "ledger/postgres_server.h"
#include "ledger/station_load.h"
#include "sim/sim_bench.h"
#include "testkit/child_processes.h"
#include "testkit/exact_ledger.h"
#include "testkit/quick_device.h"

#ifndef _WIN32
#include <sys/wait.h>
#endif

namespace kestrune {
namespace {

using testkit::LedgerBackend;
using testkit::ReadFileText;

const testkit::StationLoad kProcessLoad = testkit::ChosenStationLoad({8, 50, 2});

// One station: COUNT devices in turn, each with a unique ID of its own (station, round, number),
// each given its identity by one `set-identity` whose JSON lands in a file of its own. The devices
// answer quickly (DEVICE_SETTINGS): the ledger is what the stations race for.
constexpr const char* kStationScript = R"(
i=1
while [ "$i" -le "$COUNT" ]; do
  printf '{"devices": [{"uniqueId": "5A 00 %s 00 %02X %s 00 00 00 00 00 00", %s}]}' \
    "$STATION" "$i" "$ROUND" "$DEVICE_SETTINGS" > "$DIR/bench.json"
  "$KESTRUNE" --simulate="$DIR/bench.json" --infos "$DIR/Infos" --json set-identity --yes \
    --ledger "$WHERE" > "$DIR/$ROUND-$i.json" 2>> "$DIR/err"
  i=$((i + 1))
done
)";

class LedgerCommands : public testing::TestWithParam<LedgerBackend> {
 protected:
  void SetUp() override {
#ifdef _WIN32
    GTEST_SKIP() << "the stations are processes started with posix_spawn";
#else
    std::string skip;
    m_where = NewLedgerLocation(GetParam(), m_folder, skip);
    if (m_where.empty()) GTEST_SKIP() << skip;
#endif
  }

#ifndef _WIN32
  // A station's folder with its own Infos: the line's ranges, NextSerial.cfg, its queue.
  std::string Station(int station) {
    const std::string dir = m_folder.File("station" + std::to_string(station));
    std::filesystem::create_directories(dir + "/Infos");
    testkit::WriteFileText(dir + "/Infos/MacList.cfg", "RANGE 02-4B-53-00-00-00 1000 100000\n");
    testkit::WriteFileText(dir + "/Infos/NextSerial.cfg", "100000\n");
    testkit::WriteFileText(dir + "/Infos/Ledger.cfg",
                           "STATION \"Platz " + std::to_string(station) + "\"\n");
    return dir;
  }

  // `round`: two hexadecimal digits, so that no two rounds share a device.
  pid_t StartStation(int station, int count, const std::string& round) {
    char number[3];
    std::snprintf(number, sizeof number, "%02X", station);
    return m_processes.Start(
        {"/bin/sh", "-c", kStationScript},
        {"KESTRUNE=" KESTRUNE_PROGRAM, "DIR=" + Station(station), "STATION=" + std::string(number),
         "COUNT=" + std::to_string(count), "ROUND=" + round, "WHERE=" + m_where,
         std::string("DEVICE_SETTINGS=") + testkit::kQuickDeviceSettings});
  }

  // The exit status of a command of the station in `dir`, its output (stdout and stderr) in
  // dir/output.
  int Command(const std::string& dir, const std::vector<std::string>& command) {
    std::vector<std::string> args = {"/bin/sh",        "-c",      "exec \"$0\" \"$@\" 2>&1",
                                     KESTRUNE_PROGRAM, "--infos", dir + "/Infos"};
    args.insert(args.end(), command.begin(), command.end());
    const int status = m_processes.Wait(m_processes.Start(args, {}, dir + "/output"));
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
#endif

  // The serial numbers the stations were told were written: whole JSON answers only.
  std::vector<std::int32_t> ToldWritten() {
    std::vector<std::int32_t> serials;
    const std::regex serial("\"serialNumber\": *([0-9]+)");
    for (const auto& entry : std::filesystem::recursive_directory_iterator(m_folder.Path())) {
      if (entry.path().extension() != ".json" || entry.path().filename() == "bench.json") continue;
      const std::string answer = ReadFileText(entry.path().string());
      std::smatch found;
      if (answer.find("\"ok\": true") == std::string::npos ||
          answer.find("\n}") == std::string::npos || !std::regex_search(answer, found, serial)) {
        m_notWritten += entry.path().string() + ":\n" + answer + "\n";
        continue;
      }
      serials.push_back(std::stoi(found[1]));
    }
    return serials;
  }

  // Nothing given twice in the ledger, and every identity told written is there as written.
  LedgerContents ExpectExactLedger(const std::vector<std::int32_t>& toldWritten) {
    std::string error;
    const std::unique_ptr<Ledger> ledger = OpenLedger(m_where, error);
    EXPECT_TRUE(ledger) << error;
    if (!ledger) return {};
    testkit::StationReports reports;
    reports.written = toldWritten;
    return testkit::ExpectExactLedger(*ledger, reports);
  }

  testkit::TempFolder m_folder;
  std::string m_where;
  std::string m_notWritten;  // the answers of the assignments that wrote nothing
#ifndef _WIN32
  testkit::ChildProcesses m_processes;  // declared after the folder: they end before it goes
#endif
};

#ifndef _WIN32
TEST_P(LedgerCommands, EightStationsAtOnceNeverGiveASerialOrMacTwice) {
  for (int i = 0; i < kProcessLoad.stations; ++i)
    StartStation(i, kProcessLoad.assignmentsEach, "01");
  for (int status : m_processes.WaitAll()) EXPECT_EQ(status, 0);

  const std::size_t all =
      std::size_t(kProcessLoad.stations) * std::size_t(kProcessLoad.assignmentsEach);
  const std::vector<std::int32_t> told = ToldWritten();
  EXPECT_EQ(told.size(), all) << m_notWritten;
  const LedgerContents contents = ExpectExactLedger(told);
  EXPECT_EQ(contents.identities.size(), all);
}

TEST_P(LedgerCommands, StationsKilledAtAnyPointLeaveNoDuplicateAndLoseNothing) {
  const unsigned seed = std::random_device()();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  for (int round = 0; round < kProcessLoad.killRounds; ++round) {
    for (int i = 0; i < kProcessLoad.stations; ++i)
      StartStation(i, 1000, "1" + std::to_string(round));
    m_processes.KillAtRandomMoments(1500, random);
  }
  // Stations that start after the killed ones still work on what they left.
  for (int i = 0; i < kProcessLoad.stations; ++i) StartStation(i, 3, "20");
  for (int status : m_processes.WaitAll()) EXPECT_EQ(status, 0);
  ExpectExactLedger(ToldWritten());
}

// One station of a bench shared by several: it programs the device it names by its path, then
// gives it its identity; the bench's other devices belong to the other stations meanwhile.
constexpr const char* kSharedBenchScript = R"(
"$KESTRUNE" --simulate="$BENCH" --infos "$DIR/Infos" --device "$DEVICE" program \
  --ledger "$WHERE" "$FIRMWARE" > "$DIR/program.out" 2>> "$DIR/err" &&
"$KESTRUNE" --simulate="$BENCH" --infos "$DIR/Infos" --device "$DEVICE" --json set-identity \
  --yes --ledger "$WHERE" > "$DIR/identity.json" 2>> "$DIR/err"
)";

// Eight processes on one bench file of eight devices, each working on its own: none is kept from
// its device by the others, each device is programmed once and gets an identity of its own.
TEST_P(LedgerCommands, EightProcessesSharingOneBenchFileEachWorkTheirOwnDevice) {
  const int stations = kProcessLoad.stations;
  std::string devices;
  for (int i = 0; i < stations; ++i) {
    char device[160];
    std::snprintf(device, sizeof device,
                  "%s{\"uniqueId\": \"5B 00 %02X 00 11 22 33 44 55 66 77 88\", "
                  "\"serialNumber\": \"5B00000000%02X\", \"folder\": \"device%d\"}",
                  i == 0 ? "" : ", ", i, i, i);
    devices += device;
  }
  const std::string bench = m_folder.File("bench.json");
  testkit::WriteFileText(bench, "{\"devices\": [" + devices + "]}");
  for (int i = 0; i < stations; ++i) {
    char serial[24];
    std::snprintf(serial, sizeof serial, "5b00000000%02x", i);
    m_processes.Start({"/bin/sh", "-c", kSharedBenchScript},
                      {"KESTRUNE=" KESTRUNE_PROGRAM, "DIR=" + Station(i), "BENCH=" + bench,
                       "DEVICE=" + SimDevicePath(0x0483, 0xDF11, serial, kDfuInterfaceClass),
                       "WHERE=" + m_where, "FIRMWARE=" KESTRUNE_SAMPLE_FIRMWARE});
  }
  const std::vector<int> statuses = m_processes.WaitAll();
  for (int i = 0; i < stations; ++i) {
    EXPECT_EQ(statuses[i], 0) << ReadFileText(m_folder.File("station" + std::to_string(i)) +
                                              "/err");
  }
  const std::vector<std::int32_t> told = ToldWritten();
  EXPECT_EQ(told.size(), std::size_t(stations)) << m_notWritten;
  const LedgerContents contents = ExpectExactLedger(told);
  EXPECT_EQ(contents.identities.size(), std::size_t(stations));
  EXPECT_EQ(contents.runs.size(), std::size_t(stations));
}

// The ledger goes away while a run is on the device (the server stops, the share is gone): the
// run ends verified with a warning, and its record waits in the station's queue for that ledger
// alone. Another ledger made meanwhile at the same place (`kestrune ledger --create`) does not get
// it; the next contact with its own ledger, once that is back, sends it.
TEST_P(LedgerCommands, AQueuedRunRecordReachesItsOwnLedgerOnly) {
  const std::string dir = Station(0);
  testkit::WriteFileText(dir + "/bench.json",
                         "{\"devices\": [{\"persist\": false, \"returnDelayMs\": 1500}]}");
  const pid_t run =
      m_processes.Start({KESTRUNE_PROGRAM, "--simulate=" + dir + "/bench.json", "--infos",
                         dir + "/Infos", "program", "--ledger", m_where, KESTRUNE_SAMPLE_FIRMWARE});
  // The run waits for the device's return after its option bytes: the ledger stops meanwhile.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const bool file = GetParam() == LedgerBackend::File;
  const std::string share = m_folder.File("share");
  // Only the database case has (and may start) a server.
  const auto server = [] { return &testkit::PostgresServer::Shared(); };
  if (file) {
    std::filesystem::rename(share, share + ".away");
  } else {
    ASSERT_TRUE(server()->Stop());
  }
  const int status = m_processes.Wait(run);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const std::string queue = dir + "/Infos/LedgerQueue.csv";
  EXPECT_NE(ReadFileText(queue).find("sample-firmware.bin"), std::string::npos)
      << ReadFileText(queue);

  // Another ledger at the same place, made as an operator makes one.
  const std::string uri = m_where.substr(0, m_where.find("&options"));
  if (file) {
    std::filesystem::create_directories(share);
  } else {
    ASSERT_TRUE(server()->Start());
    ASSERT_TRUE(server()->Sql(uri, "ALTER SCHEMA ledger RENAME TO away; CREATE SCHEMA ledger"));
  }
  EXPECT_EQ(Command(dir, {"ledger", "--create", m_where}), 0);
  EXPECT_EQ(Command(dir, {"ledger", "--ledger", m_where}), 0);
  EXPECT_TRUE(ExpectExactLedger({}).runs.empty());
  EXPECT_NE(ReadFileText(queue).find("sample-firmware.bin"), std::string::npos);

  // Its own ledger back in its place: the next contact sends the record.
  if (file) {
    std::filesystem::rename(share, share + ".other");
    std::filesystem::rename(share + ".away", share);
  } else {
    ASSERT_TRUE(server()->Sql(uri,
                              "ALTER SCHEMA ledger RENAME TO other; ALTER SCHEMA away "
                              "RENAME TO ledger"));
  }
  EXPECT_EQ(Command(dir, {"ledger", "--ledger", m_where}), 0);
  EXPECT_EQ(ReadFileText(queue), "");
  const LedgerContents contents = ExpectExactLedger({});
  ASSERT_EQ(contents.runs.size(), 1u);
  EXPECT_EQ(contents.runs[0].firmwareFile, "sample-firmware.bin");
  EXPECT_EQ(contents.runs[0].station, "Platz 0");
}

// A ledger named with a typo, a relative LEDGER path, a database URI without the schema: no
// identity is assigned, the reason is told, and nothing is made there (a ledger can still be made
// at each place afterwards). Programming goes on.
TEST_P(LedgerCommands, AMistypedLedgerIsRefusedAndNothingIsMadeThere) {
  const bool file = GetParam() == LedgerBackend::File;
  const std::string dir = Station(0);
  testkit::WriteFileText(dir + "/bench.json", "{\"devices\": [{\"persist\": false}]}");
  const std::string uri = m_where.substr(0, m_where.find("&options"));
  const struct {
    std::string where;      // --ledger; empty: the one Ledger.cfg names
    std::string config;     // Ledger.cfg
    std::string reason;     // in the refusal
    std::string makeAfter;  // where a ledger can be made afterwards, after every case before
  } cases[] = {
      {file ? m_folder.File("share/Ledger.csv") : uri + "&options=-csearch_path%3Dpublic", "",
       "kein Ledger", file ? m_folder.File("share/Ledger.csv") : ""},
      {file ? "" : uri, file ? "LEDGER ledger.csv\n" : "", file ? "Relativer Ort" : "kein Schema",
       file ? dir + "/Infos/ledger.csv" : uri + "&options=-csearch_path%3Dpublic"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where + c.config);
    testkit::WriteFileText(dir + "/Infos/Ledger.cfg", c.config);
    std::vector<std::string> ledger;
    if (!c.where.empty()) ledger = {"--ledger", c.where};
    const auto with = [&ledger](std::vector<std::string> command) {
      command.insert(command.end(), ledger.begin(), ledger.end());
      return command;
    };
    EXPECT_EQ(Command(dir, with({"--simulate=" + dir + "/bench.json", "set-identity", "--yes"})),
              5);
    EXPECT_NE(ReadFileText(dir + "/output").find(c.reason), std::string::npos)
        << ReadFileText(dir + "/output");
    EXPECT_NE(Command(dir, with({"ledger"})), 0);
    EXPECT_EQ(Command(dir, with({"--simulate=" + dir + "/bench.json", "program",
                                 KESTRUNE_SAMPLE_FIRMWARE})),
              0);
    if (c.makeAfter.empty()) continue;
    EXPECT_EQ(Command(dir, {"ledger", "--create", c.makeAfter}), 0)
        << ReadFileText(dir + "/output");
  }
}
#else
// Skipped in SetUp, so that the Windows build says why these cases do not run there.
TEST_P(LedgerCommands, EightStationsAtOnce) {}
#endif

INSTANTIATE_TEST_SUITE_P(Backends, LedgerCommands, testkit::EveryBackend(), testkit::BackendName);

}  // namespace
}  // namespace kestrune
