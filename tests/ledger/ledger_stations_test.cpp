// Several stations on one ledger at once: no serial number or MAC address is ever given twice,
// and nothing a station was told is lost. The stations are ledger-load processes, also killed at
// any point of an assignment; or threads of one process, each with a ledger of its own, for the
// race detector, which sees inside one process only.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "ledger/ledger_backends.h"
#include "ledger/open_ledger.h"
#include "ledger/run_queue.h"
#include "ledger/station_load.h"
#include "ledger_load_station.h"
#include "testkit/child_processes.h"
#include "testkit/exact_ledger.h"

namespace kestrune {
namespace {

using testkit::LedgerBackend;

const testkit::StationLoad kThreadLoad = testkit::ChosenStationLoad({8, 50, 3});

class LedgerStations : public testing::TestWithParam<LedgerBackend> {
 protected:
  void SetUp() override {
    std::string skip;
    m_where = NewLedgerLocation(GetParam(), m_folder, skip);
    if (m_where.empty()) GTEST_SKIP() << skip;
    std::string error;
    m_ledger = OpenLedger(m_where, error);
    ASSERT_TRUE(m_ledger) << error;
  }

  // A station's output file and queue, named after it.
  std::string NewOutput(const std::string& name) {
    m_outputs.push_back(m_folder.File(name + ".out"));
    m_queues.push_back(m_folder.File(name + ".queue"));
    return m_outputs.back();
  }

#ifndef _WIN32
  // Starts a station; its output goes to a file of its own.
  void Start(const std::string& name, int count) {
    const std::string output = NewOutput(name);
    m_processes.Start({KESTRUNE_LEDGER_LOAD, m_where, m_queues.back(), std::to_string(count), name},
                      {}, output);
  }
#endif

  testkit::StationReports ReadOutputs() {
    testkit::StationReports told;
    for (const std::string& path : m_outputs) {
      std::ifstream in(path);
      std::string line;
      // A line cut off by a kill was never told: only whole lines count.
      while (std::getline(in, line) && !in.eof()) {
        std::istringstream words(line);
        std::string kind, value, uniqueId;
        words >> kind >> value >> uniqueId;
        if (kind == "reserved") told.reserved.emplace(std::stoi(value), uniqueId);
        if (kind == "written") told.written.push_back(std::stoi(value));
        if (kind == "run" || kind == "queued") told.runs.insert(value);
      }
    }
    return told;
  }

  // Nothing given twice, and everything told is in the ledger, the queued runs sent first.
  LedgerContents ExpectExactLedger(const testkit::StationReports& told) {
    for (const std::string& queue : m_queues) {
      EXPECT_TRUE(SendQueuedRuns(*m_ledger, queue, m_where)) << m_ledger->LastError();
    }
    return testkit::ExpectExactLedger(*m_ledger, told);
  }

  // Every assignment each station was to make was told and is in the ledger, the lowest free
  // numbers taken: no gaps.
  void ExpectAllAssignedWithoutGaps(const testkit::StationReports& told) {
    const std::size_t all =
        std::size_t(kThreadLoad.stations) * std::size_t(kThreadLoad.assignmentsEach);
    EXPECT_EQ(told.reserved.size(), all);
    EXPECT_EQ(told.written.size(), all);
    EXPECT_EQ(told.runs.size(), all);
    const LedgerContents contents = ExpectExactLedger(told);
    ASSERT_EQ(contents.identities.size(), all);
    EXPECT_EQ(contents.identities.front().identity.serial, 1000);
    EXPECT_EQ(contents.identities.back().identity.serial,
              1000 + static_cast<std::int32_t>(all) - 1);
  }

  testkit::TempFolder m_folder;
  std::string m_where;
  std::unique_ptr<Ledger> m_ledger;
  std::vector<std::string> m_outputs;
  std::vector<std::string> m_queues;
#ifndef _WIN32
  testkit::ChildProcesses m_processes;  // declared after the folder: they end before it goes
#endif
};

// The stations as processes of their own (posix_spawn): the Windows build runs none.
class LedgerStationProcesses : public LedgerStations {
 protected:
  void SetUp() override {
#ifdef _WIN32
    GTEST_SKIP() << "the stations are processes started with posix_spawn";
#else
    LedgerStations::SetUp();
#endif
  }
};

#ifndef _WIN32
TEST_P(LedgerStationProcesses, EightStationsAtOnceNeverGiveASerialOrMacTwice) {
  for (int i = 0; i < kThreadLoad.stations; ++i)
    Start("s" + std::to_string(i), kThreadLoad.assignmentsEach);
  for (int status : m_processes.WaitAll()) EXPECT_EQ(status, 0);
  ExpectAllAssignedWithoutGaps(ReadOutputs());
}

TEST_P(LedgerStationProcesses, StationsKilledAtAnyPointLeaveNoDuplicateAndLoseNothing) {
  const unsigned seed = std::random_device()();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  for (int round = 0; round < kThreadLoad.killRounds; ++round) {
    for (int i = 0; i < kThreadLoad.stations; ++i) {
      Start("k" + std::to_string(round) + "-" + std::to_string(i), 1000);
    }
    m_processes.KillAtRandomMoments(150, random);
  }
  // Stations that start after the killed ones still work on what they left.
  for (int i = 0; i < kThreadLoad.stations; ++i) Start("after" + std::to_string(i), 5);
  for (int status : m_processes.WaitAll()) EXPECT_EQ(status, 0);
  ExpectExactLedger(ReadOutputs());
}
#else
// Skipped in SetUp, so that the Windows build says why these cases do not run there.
TEST_P(LedgerStationProcesses, EightStationsAtOnce) {}
#endif

class LedgerStationThreads : public LedgerStations {};

TEST_P(LedgerStationThreads, EightStationsAtOnceNeverGiveASerialOrMacTwice) {
  std::vector<std::thread> stations;
  for (int i = 0; i < kThreadLoad.stations; ++i) {
    const std::string name = "t" + std::to_string(i);
    const std::string output = NewOutput(name);
    stations.emplace_back([this, name, output, queue = m_queues.back()] {
      std::string error;
      const std::unique_ptr<Ledger> ledger = OpenLedger(m_where, error);
      std::FILE* told = std::fopen(output.c_str(), "w");
      const bool worked = ledger && told != nullptr &&
                          RunLoadStation(*ledger, queue, kThreadLoad.assignmentsEach, name, told);
      if (told != nullptr) std::fclose(told);
      EXPECT_TRUE(worked) << name << ": " << error;
    });
  }
  for (std::thread& station : stations) station.join();
  ExpectAllAssignedWithoutGaps(ReadOutputs());
}

INSTANTIATE_TEST_SUITE_P(Backends, LedgerStationProcesses, testkit::EveryBackend(),
                         testkit::BackendName);
INSTANTIATE_TEST_SUITE_P(Backends, LedgerStationThreads, testkit::EveryBackend(),
                         testkit::BackendName);

}  // namespace
}  // namespace kestrune
