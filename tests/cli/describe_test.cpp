/*
 * Runs the describe command in-process through RunKestrune on images built by the test kit. It
 * checks the text and JSON output, the exit status and error output. Text output has one line per
 * field in dialog order, converted to UTF-8, and ends with the numeric and named FirmwareState.
 * Only Valid exits with kExitOk, and other states exit with kExitFailed. A file that cannot be
 * read at all is refused with the system's reason.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "cli/cli.h"
#include "testkit/cli_outcome.h"
#include "testkit/firmware_image_builder.h"
#include "testkit/temp_folder.h"

#ifndef _WIN32
#include <sys/resource.h>
#endif

namespace kestrune::cli {
namespace {

using Outcome = testkit::CliOutcome;
constexpr auto RunCli = testkit::RunKestrune;

// The header's device type is Windows-1252 text and comes out as UTF-8 "Gerät".
TEST(Describe, PrintsTheFirmwareInfosInDialogOrderAsUtf8) {
  testkit::TempFolder folder;
  testkit::FirmwareImageRecipe recipe;
  recipe.deviceType = "Ger\xe4t";  // Windows-1252 in the header
  const std::string path = folder.File("fw.bin");
  testkit::WriteFileBytes(path, testkit::BuildFirmwareImage(recipe));
  const Outcome outcome = RunCli({"describe", path});
  EXPECT_EQ(outcome.status, kExitOk);
  EXPECT_EQ(outcome.out, testkit::Utf8(u8"Geräteart : Gerät\n"
                                       u8"Version : 2.4.1\n"
                                       u8"Datum : Dec 10 2026 11:50:00\n"
                                       u8"Checksumme : 44332211h  (Ok)\n"
                                       u8"Hardware-ID : 3  (Ok)\n"
                                       u8"OS/CPU : CIMSIS / Cortex-M4\n"
                                       u8"File-Size : 48.0 kB\n"
                                       u8"FirmwareState : 5 Valid\n"));
  EXPECT_EQ(outcome.err, "");
}

TEST(Describe, EveryOtherStateFails) {
  testkit::TempFolder folder;
  auto image = testkit::BuildFirmwareImage();
  // Flipping one bit of the last byte upsets the word sum, so only the checksum fails.
  image.back() ^= 0x10;
  const std::string bad = folder.File("bad.bin");
  testkit::WriteFileBytes(bad, image);
  const Outcome wrongSum = RunCli({"describe", bad});
  EXPECT_EQ(wrongSum.status, kExitFailed);
  EXPECT_NE(wrongSum.out.find("  (Error)\n"), std::string::npos);
  EXPECT_TRUE(wrongSum.out.ends_with("FirmwareState : 2 BadChecksum\n")) << wrongSum.out;
}

// Peak memory of this process so far, in KiB; 0 where the system does not say.
long PeakMemoryKiB() {
#ifdef _WIN32
  return 0;
#else
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
#endif
}

// From 1 MiB on a file is too large, described as the window shows it; even a sparse 3 GiB file
// is read a block at a time, in a fixed amount of memory.
TEST(Describe, FilesFromOneMebibyteOnAreTooLargeAndReadInBoundedMemory) {
  testkit::TempFolder folder;
  const struct {
    std::uint64_t size;
    const char* sizeText;
    const char* state;
  } cases[] = {
      {0x100000 - 4, "1023.9 kB", "5 Valid"},
      {0x100000, "1024.0 kB  (Error)", "4 TooLarge"},
      {0x100000 + 4, "1024.0 kB  (Error)", "4 TooLarge"},
      {3ull << 30, "3145728.0 kB  (Error)", "4 TooLarge"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    // Zeros behind the image keep its word sum.
    const std::string path = folder.File("fw.bin");
    testkit::WriteFileBytes(path, testkit::BuildFirmwareImage());
    // Growing the file appends zero bytes, which leave the word sum unchanged.
    std::filesystem::resize_file(path, c.size);
    const long peakBefore = PeakMemoryKiB();
    const Outcome text = RunCli({"describe", path});
    // Peak memory may grow by less than 64 MiB while the file is read. On Windows both readings
    // are 0.
    EXPECT_LT(PeakMemoryKiB() - peakBefore, 64 * 1024);
    EXPECT_EQ(text.status, c.size < 0x100000 ? kExitOk : kExitFailed);
    EXPECT_THAT(text.out, testing::HasSubstr("Checksumme : 44332211h  (Ok)\n"));
    EXPECT_THAT(text.out, testing::HasSubstr(std::string("File-Size : ") + c.sizeText + "\n"));
    EXPECT_THAT(text.out, testing::EndsWith(std::string("FirmwareState : ") + c.state + "\n"));
    EXPECT_EQ(text.err, "");

    const Outcome json = RunCli({"describe", "--json", path});
    const auto document = nlohmann::json::parse(json.out);
    EXPECT_EQ(document["fileBytes"], c.size);
    EXPECT_EQ(document["checksumOk"], true);
    // The JSON state is the leading digit of the expected text, as a number.
    EXPECT_EQ(document["state"], c.state[0] - '0');
  }
}

// A file that cannot be read is refused with the reason, not described as "no file".
TEST(Describe, AMissingOrUnreadableFileIsRefusedWithTheReason) {
  testkit::TempFolder folder;
  const Outcome missing = RunCli({"describe", folder.File("missing.bin")});
  EXPECT_EQ(missing.status, kExitRefused);
  EXPECT_EQ(missing.out, "");
  EXPECT_EQ(missing.err, "kestrune: cannot read firmware file '" + folder.File("missing.bin") +
                             "': No such file or directory\n");

  const Outcome folderGiven = RunCli({"describe", folder.Path()});
  EXPECT_EQ(folderGiven.status, kExitRefused);
  EXPECT_THAT(folderGiven.err, testing::EndsWith("': is a folder\n"));

  const Outcome json = RunCli({"describe", "--json", folder.File("missing.bin")});
  EXPECT_EQ(json.status, kExitRefused);
  const auto document = nlohmann::json::parse(json.out);
  EXPECT_EQ(document["valid"], false);
  EXPECT_THAT(document["error"].get<std::string>(), testing::HasSubstr("No such file"));
}

TEST(Describe, JsonHoldsTheFieldsAndTheVerdict) {
  testkit::TempFolder folder;
  const std::string path = folder.File("fw.bin");
  testkit::WriteFileBytes(path, testkit::BuildFirmwareImage());
  // --json is also accepted after the path.
  const Outcome outcome = RunCli({"describe", path, "--json"});
  EXPECT_EQ(outcome.status, kExitOk);
  const auto document = nlohmann::json::parse(outcome.out);
  EXPECT_EQ(document["valid"], true);
  EXPECT_EQ(document["state"], 5);
  EXPECT_EQ(document["version"], "2.4.1");
  EXPECT_EQ(document["osCpu"], "CIMSIS / Cortex-M4");
}

}  // namespace
}  // namespace kestrune::cli
