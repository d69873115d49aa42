// A simulated device is one process's at a time, as a USB device is: while this test process
// holds it, the built program, started as a process of its own, finds it in use; and what that
// process wrote is what this one finds when it holds the device again.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "cli/cli.h"
#include "platform/clock.h"
#include "sim/sim_file.h"
#include "testkit/cli_outcome.h"
#include "testkit/firmware_image_builder.h"
#include "testkit/program_process.h"
#include "testkit/temp_folder.h"

namespace kestrune::cli {
namespace {

using testkit::CliOutcome;

class DeviceInUseTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testkit::WriteFileText(m_folder.File("bench.json"),
                           R"({"devices": [{"instance": "held", "folder": "held"}]})");
    testkit::WriteFileBytes(m_folder.File("firmware.bin"), testkit::BuildFirmwareImage());
  }

  // The built program with `arguments` on the bench file, as its own process.
  CliOutcome Kestrune(const std::string& arguments) {
    return testkit::RunProgramProcess(KESTRUNE_PROGRAM,
                                      "--simulate=" + Quoted(m_folder.File("bench.json")) +
                                          " --infos " + Quoted(m_folder.File("Infos")) + " " +
                                          arguments,
                                      m_folder.Path());
  }
  static std::string Quoted(const std::string& path) { return testkit::ShellQuoted(path); }

  testkit::TempFolder m_folder;
};

TEST_F(DeviceInUseTest, AnotherProcessFindsTheHeldDeviceInUseUntilItIsLetGo) {
  SimBenchResult made = MakeSimBench(SystemClock(), m_folder.File("bench.json"), "");
  ASSERT_TRUE(made.bench) << made.error;
  made.bench->HoldDevicesAgainstOtherProcesses({});
  const std::string path = made.bench->PathOf(0);
  auto held = made.bench->Open(path);
  ASSERT_TRUE(held);
  // A second handle of the holder's own process shares the hold.
  EXPECT_TRUE(made.bench->Open(path));

  // An Infos folder of its own making would be said first.
  std::filesystem::create_directories(m_folder.File("Infos"));
  // Without its line end: the Windows console writes "\r\n".
  const std::string inUse = "kestrune: the USB device " + path + " is in use by another program";
  for (const char* command : {"info", "program firmware.bin"}) {
    SCOPED_TRACE(command);
    const std::string arguments = std::string(command) == "info"
                                      ? "info"
                                      : "program " + Quoted(m_folder.File("firmware.bin"));
    const CliOutcome run = Kestrune(arguments);
    EXPECT_EQ(run.status, kExitFailed);
    EXPECT_EQ(run.err.find(inUse), 0u) << run.err;
    EXPECT_EQ(run.err.find(inUse, 1), std::string::npos) << "told once: " << run.err;
  }

  held.reset();
  const CliOutcome free = Kestrune("program " + Quoted(m_folder.File("firmware.bin")));
  EXPECT_EQ(free.status, kExitOk) << free.err;

  // Held again, the device holds what the other process wrote, not what this one read before.
  ASSERT_TRUE(made.bench->Open(path));
  const std::vector<std::uint8_t> firmware = testkit::BuildFirmwareImage();
  EXPECT_EQ(made.bench->Peek(0, 0, 0x08000000, 64),
            std::vector<std::uint8_t>(firmware.begin(), firmware.begin() + 64));
}

}  // namespace
}  // namespace kestrune::cli
