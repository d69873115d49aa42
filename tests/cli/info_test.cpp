#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include <nlohmann/json.hpp>
#include "cli/cli.h"
#include "cli/info_command.h"

#include "sim/sim_bench.h"
#include "testkit/captured_stream.h"
#include "testkit/cli_outcome.h"
#include "testkit/temp_folder.h"

namespace kestrune::cli {
namespace {

struct InfoRun {
  int status;
  std::string out;
  std::string err;
};

InfoRun Info(const std::vector<SimDeviceConfig>& devices) {
  static VirtualClock clock;
  auto bench = std::make_unique<SimBench>(clock);
  for (const SimDeviceConfig& device : devices) EXPECT_TRUE(bench->AddDevice(device).device);
  DeviceBackend backend(clock, std::move(bench));
  testkit::CapturedStream out;
  testkit::CapturedStream err;
  const int status = PrintDeviceInfo(backend, out.File(), err.File());
  return {status, out.Text(), err.Text()};
}

TEST(InfoCommand, PrintsTheDeviceGroupsInWindowOrder) {
  const InfoRun one = Info({DefaultSimDevice("")});
  EXPECT_EQ(one.status, kExitOk);
  EXPECT_EQ(one.out, testkit::Utf8(u8"Geräteanzahl : 1\n"
                                   u8"Vendor ID : 0483h\n"
                                   u8"Device ID : DF11h\n"
                                   u8"Version : 011Ah\n"
                                   u8"Device BCD : 2200h\n"
                                   u8"Flash Size : 1024 kB\n"
                                   u8"Unique ID : 3100-4700-0E-Q307486\n"
                                   u8"Seriennummer : Nicht programmiert\n"
                                   u8"Vergabe am : ---\n"
                                   u8"MAC A : AC-DE-48-85-51-8A\n"
                                   u8"MAC B : AC-DE-48-85-51-8B\n"
                                   u8"Gerätefehler : 0  Identität : 1\n"));
}

TEST(InfoCommand, FailsUnlessExactlyOneGoodDevice) {
  // No device: said on stderr, and no empty fields as if one were there.
  const InfoRun none = Info({});
  EXPECT_EQ(none.status, kExitNoDevice);
  EXPECT_EQ(none.out, "");
  EXPECT_EQ(none.err, "kestrune: no DFU device is attached\n");

  // Several: the count and the first one's descriptors, and the way to choose one.
  SimDeviceConfig second = DefaultSimDevice("");
  second.instance = "second";
  const InfoRun two = Info({DefaultSimDevice(""), second});
  EXPECT_EQ(two.status, kExitNoDevice);
  EXPECT_TRUE(two.out.starts_with(testkit::Utf8(u8"Geräteanzahl : 2\nVendor ID : 0483h\n")))
      << two.out;
  EXPECT_NE(two.err.find("2 DFU devices are attached; choose one with --device"), std::string::npos)
      << two.err;
}

// The host asks for the OTP area's declared bytes and the unique ID apart: a boot loader that
// stalls a read past the area gives its ID as well as one that answers short or with more.
TEST(InfoCommand, TheUniqueIdIsReadWhateverTheBootLoaderDoesPastTheOtpArea) {
  for (SimOtpOverrun overrun :
       {SimOtpOverrun::ShortFrame, SimOtpOverrun::Stall, SimOtpOverrun::WholeWindow}) {
    SimDeviceConfig device = DefaultSimDevice("");
    device.strictness.otpOverrun = overrun;
    const InfoRun run = Info({device});
    EXPECT_EQ(run.status, kExitOk) << static_cast<int>(overrun) << run.err;
    EXPECT_NE(run.out.find("Unique ID : 3100-4700-0E-Q307486\n"), std::string::npos)
        << static_cast<int>(overrun) << run.out;
  }
}

// A device that fails a check loses its flash size and unique ID, never the rest of its identity
// (the OTP area is read whatever the checks found); every failure says why on stderr.
TEST(InfoCommand, FailedChecksKeepTheIdentityAndEveryFailureSaysWhy) {
  const std::string identity = R"("otp": {"1": "AC DE 48 12 34 56 7A 85 00 E1 F5 5E 2A 00 00 80"})";
  const std::string shownIdentity =
      "Flash Size :\nUnique ID :\nSeriennummer : 42\nVergabe am : 2020-06-";
  const std::string macs = "MAC A : AC-DE-48-12-34-56\nMAC B : AC-DE-48-12-34-57\n";
  const std::string notDfuSe =
      "kestrune: the device is not a DfuSe boot loader with a usable memory map\n";
  const struct {
    const char* name;
    std::string settings;
    std::vector<std::string> out;  // each in the table
    bool identity;                 // its serial number and MAC addresses are shown
    std::string err;
  } cases[] = {
      {"plain DFU 1.1",
       R"("bcdDFUVersion": "0x0110", )" + identity,
       {"Version : 0110h\n", shownIdentity, macs},
       true,
       notDfuSe},
      {"second interface class",
       R"("interfaceClass": "second", )" + identity,
       {shownIdentity, macs},
       true,
       notDfuSe},
      {"memory map that does not parse",
       R"("interfaceStrings": ["@Internal Flash", "@Option Bytes  /0x1FFFC000/01*016 e",
          "@OTP Memory /0x1FFF7800/01*512 e,01*016 e", "@Device Feature/0xFFFF0000/01*004 e"], )" +
           identity,
       {shownIdentity, macs},
       true,
       notDfuSe},
      {"leaves the bus at its first descriptor request",
       R"("faults": [{"action": "disconnect", "request": "GET_DESCRIPTOR", "stayAway": true}])",
       {testkit::Utf8(u8"Geräteanzahl : 1\nVendor ID :\n"),
        testkit::Utf8(u8"Gerätefehler : 0  Identität : 0\n")},
       false,
       "kestrune: the device's descriptors could not be read (it did not answer, or it left the "
       "bus)\n"},
  };
  testkit::TempFolder folder;
  const std::string bench = folder.File("bench.json");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testkit::WriteFileText(bench, R"({"devices": [{"persist": false, )" + c.settings + "}]}");
    const testkit::CliOutcome text = testkit::RunKestrune({"--simulate=" + bench, "info"});
    EXPECT_EQ(text.status, kExitFailed);
    for (const std::string& part : c.out) {
      EXPECT_NE(text.out.find(part), std::string::npos) << part << "\n" << text.out;
    }
    EXPECT_EQ(text.err, c.err);

    // The document says the same: the identity without the flash size.
    const testkit::CliOutcome json =
        testkit::RunKestrune({"--simulate=" + bench, "--json", "info"});
    EXPECT_EQ(json.status, kExitFailed);
    const auto document = nlohmann::json::parse(json.out);
    EXPECT_EQ("kestrune: " + document["error"].get<std::string>() + "\n", c.err);
    EXPECT_TRUE(document["device"]["flashBytes"].is_null());
    EXPECT_EQ(document["device"]["serialNumber"].is_null(), !c.identity);
    if (c.identity) {
      EXPECT_EQ(document["device"]["macB"], "AC-DE-48-12-34-57");
    }
  }
}

TEST(InfoCommand, CommandLine) {
  // Without --simulate the machine's own USB is asked: the test machine has no device.
  testkit::CapturedStream real;
  testkit::CapturedStream realErr;
  EXPECT_EQ(Main({"info"}, real.File(), realErr.File()), kExitNoDevice);
  EXPECT_EQ(real.Text(), "");
  EXPECT_EQ(realErr.Text(), "kestrune: no DFU device is attached\n");

  testkit::CapturedStream out;
  testkit::CapturedStream err;
  EXPECT_EQ(Main({"--simulate", "info", "extra"}, out.File(), err.File()), kExitUsage);
  EXPECT_EQ(Main({"--simulate=/nonexistent/bench.json", "info"}, out.File(), err.File()),
            kExitRefused);
  EXPECT_NE(err.Text().find("/nonexistent/bench.json"), std::string::npos) << err.Text();
  EXPECT_EQ(out.Text(), "");

  // The default simulated device (its images beside the test program).
  testkit::CapturedStream simulated;
  EXPECT_EQ(Main({"--simulate", "info"}, simulated.File(), err.File()), kExitOk);
  EXPECT_TRUE(
      simulated.Text().starts_with(testkit::Utf8(u8"Geräteanzahl : 1\nVendor ID : 0483h\n")));
}

}  // namespace
}  // namespace kestrune::cli
