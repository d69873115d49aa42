#include "cli/set_identity_command.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>

#include "cli/cli.h"
#include "device/device_identity.h"
#include "sim/sim_bench.h"
#include "testkit/captured_stream.h"
#include "testkit/cli_outcome.h"
#include "testkit/identity_write_faults.h"
#include "testkit/ledger_file.h"
#include "testkit/program_process.h"
#include "testkit/temp_folder.h"

namespace kestrune::cli {
namespace {

using testing::HasSubstr;
using testing::Not;

using Outcome = testkit::CliOutcome;

class SetIdentityTest : public testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(m_folder.File("Infos"));
    testkit::WriteFileText(m_folder.File("Infos/MacList.cfg"),
                           "# Bench 1\r\nRANGE 02-4B-53-00-00-00 1000 100000\r\n");
    testkit::WriteFileText(m_folder.File("Infos/NextSerial.cfg"), "100000\r\n");
  }
  // One default device on a bench of our own, so that the test can arm faults and look inside.
  Outcome Run(const SetIdentityRequest& request, bool terminal = false) {
    auto bench = std::make_unique<SimBench>(m_clock);
    m_bench = bench.get();
    EXPECT_TRUE(m_bench->AddDevice(m_device).device);
    if (m_arrange) m_arrange(*m_bench);
    DeviceBackend backend(m_clock, std::move(bench));
    testkit::CapturedStream out;
    testkit::CapturedStream err;
    testkit::CapturedStream answers;
    std::fputs("j\n", answers.File());
    std::rewind(answers.File());
    ConsoleOptions console;
    console.out = out.File();
    console.err = err.File();
    console.answers = terminal ? answers.File() : nullptr;
    const int status = SetIdentity(backend, m_folder.File("Infos"), request, console);
    m_otpBlock1 = m_bench->Peek(0, kOtpAlternate, kOtpAddress + kOtpBlockSize, kOtpBlockSize);
    return {status, out.Text(), err.Text()};
  }
  bool Block1Written() const { return m_otpBlock1 != std::vector<std::uint8_t>(32, 0xFF); }

  testkit::TempFolder m_folder;
  VirtualClock m_clock;
  SimDeviceConfig m_device = DefaultSimDevice("");
  std::function<void(SimBench&)> m_arrange;
  SimBench* m_bench = nullptr;
  std::vector<std::uint8_t> m_otpBlock1;
};

TEST_F(SetIdentityTest, ShowsTheProposalWritesBlockOneAndShowsTheNewIdentity) {
  const Outcome run = Run({std::nullopt, true});
  EXPECT_EQ(run.status, kExitOk) << run.err;
  EXPECT_THAT(run.out, HasSubstr(testkit::Utf8(u8"Seriennummer einstellen\n"
                                               u8"  Seriennummer : 100000  (im Bereich aus "
                                               u8"./Infos/MacList.cfg)\n")));
  EXPECT_THAT(run.out, HasSubstr("  MAC A : 02-4B-53-00-00-00\n  MAC B : 02-4B-53-00-00-01\n"));
  EXPECT_THAT(run.out, HasSubstr("Antwort: Ja (--yes)\n"));
  EXPECT_THAT(run.out, HasSubstr(testkit::Utf8(u8"Block 1 geschrieben und geprüft.\n")));
  // The discovery after the write shows the identity.
  EXPECT_THAT(run.out, HasSubstr("Seriennummer : 100000\n"));
  EXPECT_THAT(run.out, HasSubstr("MAC B : 02-4B-53-00-00-01\n"));
  EXPECT_THAT(run.out, HasSubstr(testkit::Utf8(u8"Identität : 2")));
  EXPECT_TRUE(Block1Written());
  EXPECT_TRUE(run.err.empty()) << run.err;
}

TEST_F(SetIdentityTest, QuestionsAreAskedOnTheTerminalOrRefusedWithoutOne) {
  // A number outside every range: the question comes first, then the dialog's confirmation.
  const Outcome asked = Run({std::int32_t{5}, false}, true);
  EXPECT_THAT(asked.err,
              HasSubstr(testkit::Utf8(u8"Warnung: Die aktuelle Seriennummer ist außerhalb des "
                                      u8"Bereiches aus ./Infos/MacList.cfg !")));
  // One "j" answered the first question; the confirmation found no more input.
  EXPECT_EQ(asked.status, kExitRefused);
  EXPECT_FALSE(Block1Written());

  const Outcome refused = Run({std::nullopt, false});
  EXPECT_EQ(refused.status, kExitRefused);
  EXPECT_THAT(refused.err, HasSubstr("Antwort: Abbrechen (keine Eingabe"));
  EXPECT_FALSE(Block1Written());

  const Outcome confirmed = Run({std::nullopt, false}, true);
  EXPECT_EQ(confirmed.status, kExitOk) << confirmed.err;
  EXPECT_TRUE(Block1Written());
}

TEST_F(SetIdentityTest, YesGivesNoSerialNumberOutsideTheRangesUnlessAllowed) {
  // --yes must not say OK to "... außerhalb des Bereiches ...", nor to a proposal NextSerial.cfg
  // did not vouch for: on a line either is most likely a serial number already given away.
  const std::string kRefusal = testkit::Utf8(
      u8"Fehler: Eine Seriennummer außerhalb der Bereiche aus "
      u8"./Infos/MacList.cfg wird nur mit --outside-ranges vergeben !");
  const std::string kNeedsSerial = "choose one with --serial";
  struct Case {
    const char* list;  // null: the fixture's range 100000 .. 100999 from 02-4B-53-00-00-00
    const char* next;  // null: no NextSerial.cfg
    std::optional<std::int32_t> serial;
    bool outsideRanges;
    std::string message;   // on stderr
    std::int32_t written;  // -1: nothing
  };
  const Case cases[] = {
      {nullptr, "5\n", std::nullopt, false, kNeedsSerial, -1},
      {nullptr, "5\n", std::nullopt, true, kNeedsSerial, -1},
      {nullptr, "100000\n", 5, false, kRefusal, -1},
      {nullptr, "100000\n", 5, true, "Antwort: OK (--outside-ranges)", 5},
      // Only the low 24 bits are stored: 16877216 is in its range, but 100000 is not.
      {"RANGE 02-4B-53-00-00-00 1000 16877216\n", "16877216\n", std::nullopt, false, kRefusal, -1},
      {nullptr, "", std::nullopt, false, kNeedsSerial, -1},
      {nullptr, "junk\n", std::nullopt, false, kNeedsSerial, -1},
      {nullptr, "-100\n", std::nullopt, false, kNeedsSerial, -1},
      {nullptr, nullptr, std::nullopt, false, kNeedsSerial, -1},
      {nullptr, "junk\n", 100003, false, "Antwort: Ja (--yes)", 100003},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.next ? c.next : "(none)") +
                 (c.outsideRanges ? " --outside-ranges" : ""));
    if (c.list) testkit::WriteFileText(m_folder.File("Infos/MacList.cfg"), c.list);
    if (c.next) {
      testkit::WriteFileText(m_folder.File("Infos/NextSerial.cfg"), c.next);
    } else {
      std::filesystem::remove(m_folder.File("Infos/NextSerial.cfg"));
    }
    const Outcome run = Run({c.serial, true, c.outsideRanges});
    EXPECT_THAT(run.err + run.out, HasSubstr(c.message));
    if (c.written < 0) {
      EXPECT_EQ(run.status, kExitRefused);
      EXPECT_FALSE(Block1Written());
    } else {
      EXPECT_EQ(run.status, kExitOk) << run.err;
      ASSERT_TRUE(Block1Written());
      EXPECT_EQ(m_otpBlock1[12] | m_otpBlock1[13] << 8 | m_otpBlock1[14] << 16, c.written);
    }
    SetUp();
  }
}

TEST_F(SetIdentityTest, RefusesWithoutAUsableRangeList) {
  struct Case {
    const char* list;  // null: no file
    const char8_t* reason;
  };
  const Case cases[] = {
      {nullptr,
       u8"MacList.cfg fehlt oder kann nicht gelesen werden: \"MAC setzen\" ist nicht "
       u8"möglich !"},
      {"RANGE 02-4B-53-00-00-00 0 1\n",
       u8"MacList.cfg ist nicht verwendbar: \"MAC setzen\" ist nicht möglich !"},
      {"# nothing but a comment\n",
       u8"Warnung: In ./Infos/MacList.cfg ist kein gültiger Bereich eingetragen !"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testkit::Utf8(c.reason));
    std::filesystem::remove(m_folder.File("Infos/MacList.cfg"));
    if (c.list) testkit::WriteFileText(m_folder.File("Infos/MacList.cfg"), c.list);
    const Outcome run = Run({std::int32_t{100000}, true});
    EXPECT_EQ(run.status, kExitRefused);
    EXPECT_THAT(run.err, HasSubstr(testkit::Utf8(c.reason)));
    EXPECT_FALSE(Block1Written());
  }
}

TEST_F(SetIdentityTest, DeviceFaultsGiveTheirErrorTexts) {
  m_arrange = [](SimBench& bench) {
    SimFault fault;
    fault.action = SimFaultAction::Lost;
    fault.request = SimRequest::Dnload;
    // Discovery and the write's own read of the OTP area set the address thrice each; then the
    // write's address, and its data block is lost.
    fault.nth = 2 * testkit::kRequestsOfOtpRead + 2;
    bench.AddFault(0, fault);
  };
  const Outcome lost = Run({std::nullopt, true});
  EXPECT_EQ(lost.status, kExitFailed);
  EXPECT_THAT(lost.err,
              HasSubstr(testkit::Utf8(u8"Fehler: Die Daten wurden nicht gültig programmiert !")));
  EXPECT_THAT(lost.out, Not(HasSubstr("geschrieben")));

  m_device = DefaultSimDevice("");
  m_arrange = [](SimBench& bench) {
    SimFault fault;
    fault.action = SimFaultAction::Fail;
    fault.request = SimRequest::Dnload;
    // Discovery and the write's own read of the OTP area set the address thrice each (area, ID
    // twice); then all fail.
    fault.nth = 2 * testkit::kRequestsOfOtpRead + 1;
    fault.count = 1000;
    bench.AddFault(0, fault);
  };
  const Outcome failing = Run({std::nullopt, true});
  EXPECT_EQ(failing.status, kExitFailed);
  EXPECT_THAT(failing.err, HasSubstr("Fehler: Fehler beim Programmieren !"));
  EXPECT_FALSE(Block1Written());
}

TEST(SetIdentityCommand, ParsesItsArguments) {
  testkit::CapturedStream sink;
  for (const auto& args : std::vector<std::vector<std::string>>{{"--serial"},
                                                                {"--serial", "abc"},
                                                                {"--serial", "16777216"},
                                                                {"--serial", "-1"},
                                                                {"--serial", "12x"},
                                                                {"--bogus"}}) {
    std::vector<std::string> argv = {"--simulate", "set-identity"};
    argv.insert(argv.end(), args.begin(), args.end());
    EXPECT_EQ(Main(argv, sink.File(), sink.File()), kExitUsage) << args.back();
  }
}

// With a ledger the proposal moves on past every serial number given, a number another device
// holds is refused before anything is written, a failed write stays held, and a ledger out of
// reach assigns nothing.
TEST_F(SetIdentityTest, WithALedgerNoSerialNumberIsGivenTwice) {
  testkit::WriteFileText(
      m_folder.File("Infos/Ledger.cfg"),
      "LEDGER \"" + m_folder.File("Infos/ledger.csv") + "\"\nSTATION \"Platz 1\"\n");
  testkit::MakeLedgerFile(m_folder.File("Infos/ledger.csv"));
  const Outcome first = Run({std::nullopt, true});
  ASSERT_EQ(first.status, kExitOk) << first.err;
  EXPECT_THAT(first.out, HasSubstr("Seriennummer : 100000  (im Bereich"));

  m_device.uniqueId[0] ^= 0x55;  // another device
  const Outcome second = Run({std::nullopt, true});
  ASSERT_EQ(second.status, kExitOk) << second.err;
  EXPECT_THAT(second.out, HasSubstr("Seriennummer : 100001  (im Bereich"));

  m_device.uniqueId[1] ^= 0x55;  // a third one, to which the operator gives the first's number
  const Outcome taken = Run({std::int32_t{100000}, true});
  EXPECT_EQ(taken.status, kExitRefused);
  EXPECT_THAT(taken.err,
              HasSubstr(testkit::Utf8(u8"Die Seriennummer 100000 ist bereits für das Gerät ")));
  EXPECT_FALSE(Block1Written());

  // The write fails: its number is held as failed and never proposed again.
  m_arrange = [](SimBench& bench) {
    SimFault fault;
    fault.action = SimFaultAction::Fail;
    fault.request = SimRequest::Dnload;
    // Discovery and the write's own read of the OTP area set the address thrice each (area, ID
    // twice); then all fail.
    fault.nth = 2 * testkit::kRequestsOfOtpRead + 1;
    fault.count = 1000;
    bench.AddFault(0, fault);
  };
  EXPECT_EQ(Run({std::nullopt, true}).status, kExitFailed);
  m_arrange = nullptr;
  m_device.uniqueId[2] ^= 0x55;
  const Outcome after = Run({std::nullopt, true});
  ASSERT_EQ(after.status, kExitOk) << after.err;
  EXPECT_THAT(after.out, HasSubstr("Seriennummer : 100003  (im Bereich"));

  testkit::WriteFileText(m_folder.File("Infos/Ledger.cfg"),
                         "LEDGER \"" + m_folder.File("nowhere/ledger.csv") + "\"\n");
  const Outcome unreachable = Run({std::nullopt, true});
  EXPECT_EQ(unreachable.status, kExitRefused);
  EXPECT_THAT(unreachable.err, HasSubstr("ist nicht erreichbar !"));
  EXPECT_THAT(unreachable.err, HasSubstr("Es wird keine Seriennummer vergeben."));
  EXPECT_FALSE(Block1Written());

  testkit::CapturedStream out;
  testkit::CapturedStream err;
  ASSERT_EQ(Main({"ledger", "--infos", m_folder.File("Infos"), "--ledger",
                  m_folder.File("Infos/ledger.csv"), "--check"},
                 out.File(), err.File()),
            kExitOk)
      << err.Text();
  EXPECT_THAT(out.Text(), HasSubstr("3 written, 1 failed, 0 reserved but never confirmed"));
}

TEST_F(SetIdentityTest, ALedgerCfgInDoubtAssignsNothing) {
  testkit::WriteFileText(
      m_folder.File("Infos/Ledger.cfg"),
      "LEDGER \"" + m_folder.File("a.csv") + "\"\nLEDGER \"" + m_folder.File("b.csv") + "\"\n");
  const Outcome doubtful = Run({std::nullopt, true});
  EXPECT_EQ(doubtful.status, kExitRefused);
  EXPECT_THAT(doubtful.err, HasSubstr("nennt kein eindeutiges Ledger"));
  EXPECT_FALSE(Block1Written());
}

// Through the whole command line: the simulator file keeps the device between two commands.
TEST(SetIdentityCommand, SuccessiveCommandsFillTheBlocksUpward) {
  testkit::TempFolder folder;
  std::filesystem::create_directory(folder.File("Infos"));
  testkit::WriteFileText(folder.File("bench.json"), "{\"devices\": [{\"folder\": \"dev\"}]}");
  testkit::WriteFileText(folder.File("Infos/MacList.cfg"), "RANGE 02-4B-53-00-00-00 1000 100000\n");
  const auto run = [&folder](std::vector<std::string> args) {
    std::vector<std::string> argv = {"--simulate=" + folder.File("bench.json"), "--infos",
                                     folder.File("Infos"), "set-identity", "--yes"};
    argv.insert(argv.end(), args.begin(), args.end());
    testkit::CapturedStream out;
    testkit::CapturedStream err;
    const int status = Main(argv, out.File(), err.File());
    return Outcome{status, out.Text(), err.Text()};
  };
  // Without NextSerial.cfg --yes needs the number said; the device is named before the question.
  EXPECT_EQ(run({}).status, kExitRefused);
  const Outcome first = run({"--serial", "100000"});
  EXPECT_EQ(first.status, kExitOk) << first.err;
  EXPECT_THAT(first.out, HasSubstr("Device: unique ID 3100-4700-0E-Q307486, USB serial "));
  EXPECT_THAT(first.out, HasSubstr(testkit::Utf8(u8"Block 1 geschrieben und geprüft.")));

  const Outcome second = run({"--serial", "100007", "--replace"});
  EXPECT_EQ(second.status, kExitOk) << second.err;
  EXPECT_THAT(second.err,
              HasSubstr(testkit::Utf8(u8"Warnung: Das Gerät hat bereits eine Seriennummer !")));
  EXPECT_THAT(second.out, HasSubstr(testkit::Utf8(u8"Block 2 geschrieben und geprüft.")));
  EXPECT_THAT(second.out, HasSubstr("Seriennummer : 100007\nVergabe am"));
  EXPECT_THAT(second.out, HasSubstr("MAC A : 02-4B-53-00-00-0E\n"));

  const Outcome again = run({"--serial", "100007", "--replace"});
  EXPECT_EQ(again.status, kExitRefused);
  EXPECT_THAT(again.out,
              HasSubstr(testkit::Utf8(u8"Information: Diese Seriennummer ist bereits im Gerät !")));
}

// Without any ledger the station keeps its own: two devices in a row, one Infos folder, get two
// identities from the built program, and the first assignment says that the station's ledger was
// made. NextSerial.cfg stays as it was.
TEST(SetIdentityCommand, TwoDevicesInARowWithoutALedgerGetTwoIdentities) {
  testkit::TempFolder folder;
  std::filesystem::create_directory(folder.File("Infos"));
  testkit::WriteFileText(folder.File("Infos/MacList.cfg"), "RANGE 02-4B-53-00-00-00 1000 100000\n");
  testkit::WriteFileText(folder.File("Infos/NextSerial.cfg"), "100000\n");
  testkit::WriteFileText(folder.File("bench.json"),
                         R"({"devices": [{"persist": false, "serialNumber": "KST0001"},
                                         {"persist": false, "serialNumber": "KST0002",
                                          "uniqueId": "2A 00 3C 00 13 51 34 38 39 32 37 31"}]})");
  const auto run = [&folder](const std::string& device) {
    return testkit::RunProgramProcess(
        KESTRUNE_PROGRAM,
        "--simulate=" + testkit::ShellQuoted(folder.File("bench.json")) + " --infos " +
            testkit::ShellQuoted(folder.File("Infos")) + " --json set-identity --yes --device " +
            device,
        folder.Path());
  };
  const Outcome first = run("KST0001");
  const Outcome second = run("KST0002");
  ASSERT_EQ(first.status, kExitOk) << first.err;
  ASSERT_EQ(second.status, kExitOk) << second.err;
  const auto one = nlohmann::json::parse(first.out);
  const auto two = nlohmann::json::parse(second.out);
  EXPECT_EQ(one["serialNumber"], 100000);
  EXPECT_EQ(one["macA"], "02-4B-53-00-00-00");
  EXPECT_EQ(two["serialNumber"], 100001);
  EXPECT_EQ(two["macA"], "02-4B-53-00-00-02");
  const std::string notice = "ihr eigenes in ./Infos/StationLedger.csv";
  EXPECT_THAT(first.err, HasSubstr("Information: Es ist kein gemeinsames Ledger eingerichtet"));
  EXPECT_THAT(first.err, HasSubstr(notice));
  EXPECT_THAT(second.err, Not(HasSubstr(notice)));
  EXPECT_EQ(testkit::ReadFileText(folder.File("Infos/NextSerial.cfg")), "100000\n");

  // The station's ledger shows both, and refuses the first device's number to the second.
  EXPECT_THAT(testkit::RunKestrune({"ledger", "--infos", folder.File("Infos"), "--check"}).out,
              HasSubstr("2 written, 0 failed, 0 reserved"));
  const Outcome taken = testkit::RunProgramProcess(
      KESTRUNE_PROGRAM,
      "--simulate=" + testkit::ShellQuoted(folder.File("bench.json")) + " --infos " +
          testkit::ShellQuoted(folder.File("Infos")) +
          " set-identity --yes --replace --serial 100000 --device KST0002",
      folder.Path());
  EXPECT_EQ(taken.status, kExitRefused);
  EXPECT_THAT(taken.err, HasSubstr("Die Seriennummer 100000 ist bereits"));
}

// The built program as a script starts it: --yes alone keeps the identity a device holds, its
// OTP blocks and the ledger untouched; --replace gives the device the new one.
TEST(SetIdentityCommand, OnlyReplaceReplacesAnIdentityTheDeviceHolds) {
  testkit::TempFolder folder;
  std::filesystem::create_directory(folder.File("Infos"));
  testkit::WriteFileText(folder.File("Infos/MacList.cfg"), "RANGE 02-4B-53-00-00-00 1000 100000\n");
  testkit::WriteFileText(folder.File("Infos/Ledger.cfg"),
                         "LEDGER \"" + folder.File("Infos/ledger.csv") + "\"\nSTATION Platz\n");
  testkit::MakeLedgerFile(folder.File("Infos/ledger.csv"));
  testkit::WriteFileText(folder.File("bench.json"),
                         R"({"devices": [{"folder": "dev",
                       "otp": {"1": "AC DE 48 12 34 56 7A 85 00 E1 F5 5E 2A 00 00 80"}}]})");
  const auto run = [&folder](const std::string& options) {
    return testkit::RunProgramProcess(
        KESTRUNE_PROGRAM,
        "--simulate=" + testkit::ShellQuoted(folder.File("bench.json")) + " --infos " +
            testkit::ShellQuoted(folder.File("Infos")) + " set-identity --serial 100007 " + options,
        folder.Path());
  };
  const auto block = [&folder](std::size_t index) {
    const std::vector<std::uint8_t> otp = testkit::ReadFileBytes(folder.File("dev/otp.bin"));
    return std::vector<std::uint8_t>(otp.begin() + 32 * index, otp.begin() + 32 * (index + 1));
  };
  const auto ledgerCheck = [&folder] {
    return testkit::RunKestrune({"ledger", "--infos", folder.File("Infos"), "--check"}).out;
  };

  const Outcome yes = run("--yes");
  EXPECT_EQ(yes.status, kExitRefused) << yes.err;
  EXPECT_THAT(yes.err,
              HasSubstr(testkit::Utf8(u8"Warnung: Das Gerät hat bereits eine Seriennummer !")));
  EXPECT_THAT(yes.err, HasSubstr("nur mit --replace ersetzt !"));
  EXPECT_THAT(yes.out, Not(HasSubstr("geschrieben")));
  const std::vector<std::uint8_t> held = block(1);
  EXPECT_EQ(held[0], 0xAC);
  EXPECT_EQ(block(2), std::vector<std::uint8_t>(32, 0xFF));
  EXPECT_THAT(ledgerCheck(), HasSubstr("0 written, 0 failed, 0 reserved"));

  const Outcome replaced = run("--yes --replace");
  EXPECT_EQ(replaced.status, kExitOk) << replaced.err;
  EXPECT_THAT(replaced.err, HasSubstr("Antwort: Ja (--replace)"));
  EXPECT_THAT(replaced.out, HasSubstr(testkit::Utf8(u8"Block 2 geschrieben und geprüft.")));
  EXPECT_THAT(replaced.out, HasSubstr("MAC A : 02-4B-53-00-00-0E"));
  EXPECT_EQ(block(1), held);
  EXPECT_THAT(ledgerCheck(), HasSubstr("1 written, 0 failed, 0 reserved"));
}

// A locked block is as good as used: the identity goes into the next unlocked one, and a device
// whose blocks are all locked is refused before the ledger reserves anything or the chip is asked.
TEST(SetIdentityCommand, LockedBlocksAreNeverWritten) {
  testkit::TempFolder folder;
  std::filesystem::create_directory(folder.File("Infos"));
  testkit::WriteFileText(folder.File("Infos/MacList.cfg"), "RANGE 02-4B-53-00-00-00 1000 100000\n");
  testkit::WriteFileText(folder.File("Infos/Ledger.cfg"),
                         "LEDGER \"" + folder.File("Infos/ledger.csv") + "\"\nSTATION Platz\n");
  testkit::MakeLedgerFile(folder.File("Infos/ledger.csv"));
  // Locks are permanent: each set of them is a device of its own, in a folder named after it.
  const auto run = [&folder](const std::string& locked, const std::string& command) {
    testkit::WriteFileText(folder.File("bench.json"), R"({"devices": [{"folder": "locked )" +
                                                          locked + R"(", "otpLockedBlocks": [)" +
                                                          locked + "]}]}");
    return testkit::RunProgramProcess(
        KESTRUNE_PROGRAM,
        "--simulate=" + testkit::ShellQuoted(folder.File("bench.json")) + " --infos " +
            testkit::ShellQuoted(folder.File("Infos")) + " " + command,
        folder.Path());
  };
  const auto otp = [&folder](const std::string& locked) {
    return testkit::ReadFileBytes(folder.File("locked " + locked + "/otp.bin"));
  };
  const auto ledgerCheck = [&folder] {
    return testkit::RunKestrune({"ledger", "--infos", folder.File("Infos"), "--check"}).out;
  };
  const std::string all = "0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15";

  EXPECT_THAT(run(all, "list --json").out, HasSubstr("\"freeOtpBlocks\": 0"));
  EXPECT_THAT(run(all, "info --json").out, HasSubstr("\"freeOtpBlocks\": 0"));
  const std::vector<std::uint8_t> before = otp(all);
  const Outcome full = run(all, "set-identity --yes --serial 100007");
  EXPECT_EQ(full.status, kExitRefused) << full.err;
  EXPECT_THAT(full.err,
              HasSubstr(testkit::Utf8(u8"Fehler: Alle Speicherplätze sind auf gebraucht !")));
  EXPECT_THAT(full.out, Not(HasSubstr("geschrieben")));
  EXPECT_EQ(otp(all), before);
  EXPECT_THAT(ledgerCheck(), HasSubstr("0 written, 0 failed, 0 reserved"));

  const Outcome skipped = run("1, 2", "set-identity --yes --serial 100007");
  EXPECT_EQ(skipped.status, kExitOk) << skipped.err;
  EXPECT_THAT(skipped.out, HasSubstr(testkit::Utf8(u8"Block 3 geschrieben und geprüft.")));
  EXPECT_THAT(ledgerCheck(), HasSubstr("1 written, 0 failed, 0 reserved"));
  EXPECT_THAT(run("1, 2", "info --json").out, HasSubstr("\"freeOtpBlocks\": 12"));
}

// A range whose addresses no device may take, or that would run into the next owner's prefix, is
// named in a warning and hands out nothing: its serial numbers are outside every range.
TEST(SetIdentityCommand, RangesOfGroupOrForeignAddressesAreWarnedAboutAndUnused) {
  testkit::TempFolder folder;
  std::filesystem::create_directory(folder.File("Infos"));
  testkit::WriteFileText(folder.File("Infos/MacList.cfg"),
                         "RANGE 02:4B:53:00:00:00 1000 100000\n"
                         "RANGE 03-4B-53-00-00-00 1000 200000\n"
                         "RANGE 02:4B:54:FF:FF:00 1000 300000\n");
  testkit::WriteFileText(folder.File("bench.json"), R"({"devices": [{"folder": "dev"}]})");
  for (const char* serial : {"200000", "300000"}) {
    SCOPED_TRACE(serial);
    const Outcome run = testkit::RunProgramProcess(
        KESTRUNE_PROGRAM,
        "--simulate=" + testkit::ShellQuoted(folder.File("bench.json")) + " --infos " +
            testkit::ShellQuoted(folder.File("Infos")) + " set-identity --yes --serial " + serial,
        folder.Path());
    EXPECT_EQ(run.status, kExitRefused);
    EXPECT_THAT(run.err, HasSubstr("Warnung: Multicast-MAC-Adresse in ./Infos/MacList.cfg bei "
                                   "Zeile 2"));
    EXPECT_THAT(run.err,
                HasSubstr(testkit::Utf8(u8"Warnung: MAC-Bereich über das Ende seines Präfixes in "
                                        u8"./Infos/MacList.cfg bei Zeile 3")));
    EXPECT_THAT(run.err, HasSubstr("wird nur mit --outside-ranges vergeben"));
    EXPECT_THAT(run.out, Not(HasSubstr("geschrieben")));
  }
}

#ifndef _WIN32
// A folder or a device named in the system's UTF-8 is shown as it was named, on the console and
// in JSON. (Windows hands the program its ANSI code page, which is the program's own.)
TEST(SetIdentityNames, AFolderOrADeviceNamedInUtf8IsShownAsNamed) {
  testkit::TempFolder folder;
  const std::string infos = folder.File(testkit::Utf8(u8"Prüfplatz"));
  std::filesystem::create_directories(infos);
  const Outcome refused = testkit::RunKestrune(
      {"--simulate", "--infos", infos, "set-identity", "--yes", "--serial", "100000"});
  EXPECT_EQ(refused.status, kExitRefused);
  EXPECT_THAT(refused.err, HasSubstr(infos + "/MacList.cfg fehlt"));

  const std::string device = testkit::Utf8(u8"Prüfling");
  for (const char* command : {"info", "set-identity"}) {
    const Outcome none = testkit::RunKestrune(
        {"--simulate", "--infos", infos, "--json", "--device", device, command});
    EXPECT_EQ(none.status, kExitNoDevice) << command;
    EXPECT_THAT(nlohmann::json::parse(none.out)["error"].get<std::string>(),
                HasSubstr("'" + device + "'"))
        << command;
  }
}
#endif

}  // namespace
}  // namespace kestrune::cli
