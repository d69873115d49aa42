/*
 * Checks DescribeFirmware, which turns a firmware file into a FirmwareState verdict, seven display
 * texts and the header's device kind, version and date. Images come from the testkit builder,
 * whose default recipe yields a valid 48 kB image with its header at 0x200 and a balanced word
 * sum. Tests change one recipe field, or patch bytes and rebalance the sum. The fixture writes
 * each image to a temp file and describes it both by path and from memory, requiring the two to
 * agree. Missing, unreadable or headerless files are described by path only.
 */
#include "firmware/firmware_description.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "firmware/firmware_header.h"
#include "testkit/firmware_image_builder.h"
#include "testkit/temp_folder.h"

namespace kestrune {
namespace {

using testkit::BuildFirmwareImage;
using testkit::FirmwareImageRecipe;
using Controls = std::array<std::string, kFirmwareInfoFieldCount>;

class DescribeFirmwareTest : public ::testing::Test {
 protected:
  // Every case also checks that a file read whole into memory is described as the file is.
  FirmwareDescription Describe(const std::vector<std::uint8_t>& image) {
    const std::string path = m_folder.File("fw.bin");
    testkit::WriteFileBytes(path, image);
    const FirmwareDescription fromFile = DescribeFirmware(path.c_str());
    const FirmwareDescription fromBytes = DescribeFirmware(std::span(image));
    EXPECT_EQ(fromBytes.state, fromFile.state);
    EXPECT_EQ(fromBytes.texts, fromFile.texts);
    EXPECT_EQ(fromBytes.logTextsReplaced, fromFile.logTextsReplaced);
    EXPECT_EQ(fromBytes.wordSum, fromFile.wordSum);
    EXPECT_EQ(fromBytes.hardwareCode, fromFile.hardwareCode);
    EXPECT_EQ(fromBytes.fileBytes, fromFile.fileBytes);
    // The file result is returned, so each test's expectations apply to the path form.
    return fromFile;
  }
  testkit::TempFolder m_folder;
};

// WithCode and WithSize change one field of the default recipe. The Valid results for code 2 and
// for 1536 bytes show the builder still yields a passing sum for them.
FirmwareImageRecipe WithCode(std::uint8_t code) {
  FirmwareImageRecipe recipe;
  recipe.hardwareCode = code;
  return recipe;
}

FirmwareImageRecipe WithSize(std::uint32_t size) {
  FirmwareImageRecipe recipe;
  recipe.size = size;
  return recipe;
}

TEST_F(DescribeFirmwareTest, AValidFileFillsEveryField) {
  const FirmwareDescription d = Describe(BuildFirmwareImage());
  EXPECT_EQ(d.state, FirmwareState::Valid);
  // The sum text shows the word sum in hex. The size text is the file size in kB with one decimal:
  // 49152 bytes / 1024 = 48.0.
  EXPECT_EQ(d.texts, (Controls{"KST-F4", "2.4.1", "Dec 10 2026 11:50:00", "44332211h  (Ok)",
                               "3  (Ok)", "CIMSIS / Cortex-M4", "48.0 kB"}));
  EXPECT_TRUE(d.logTextsReplaced);
  EXPECT_TRUE(d.reloadCountdownReset);
  EXPECT_EQ(d.deviceKind, "KST-F4");
  EXPECT_EQ(d.firmwareVersion, "2.4.1");
  EXPECT_EQ(d.firmwareDate, "Dec 10 2026 11:50:00");
}

TEST_F(DescribeFirmwareTest, TheFirstFailedTestDecidesTheStateAndEachFieldShowsItsOwn) {
  auto wrongSum = BuildFirmwareImage(WithCode(0));
  // Code 0 still gets a passing sum from the builder. Lowering by one the low byte of a padding
  // word drops the sum to 44332211h - 1 = 44332210h.
  wrongSum[wrongSum.size() - 8] = 0xFE;  // padding 0xFF: one less
  // checked marks which of texts 3 to 6 a case compares; a 0 leaves that text unchecked.
  const struct {
    const char* what;
    std::vector<std::uint8_t> image;
    FirmwareState state;
    std::array<int, 4> checked;  // controls 1014..1017 compared below
    Controls expected;
  } cases[] = {
      {"wrong sum, code 0",
       wrongSum,
       FirmwareState::BadChecksum,
       {1, 1, 1, 1},
       {"", "", "", "44332210h  (Error)", "0  (Error)", "RtTarget / X86", "48.0 kB"}},
      {"code 200",
       BuildFirmwareImage(WithCode(200)),
       FirmwareState::WrongHardware,
       {1, 1, 1, 0},
       {"", "", "", "44332211h  (Ok)", "200  (Error)", "Unkown", ""}},
      {"code 4",
       BuildFirmwareImage(WithCode(4)),
       FirmwareState::WrongHardware,
       {0, 1, 1, 0},
       {"", "", "", "", "4  (Error)", "FreeRTOS / RZA1", ""}},
      {"code 2",
       BuildFirmwareImage(WithCode(2)),
       FirmwareState::Valid,
       {0, 1, 1, 0},
       {"", "", "", "", "2  (Ok)", "LED-Controller", ""}},
      {"1536 bytes",
       BuildFirmwareImage(WithSize(1536)),
       FirmwareState::Valid,
       {0, 0, 0, 1},
       {"", "", "", "", "", "", "1.5 kB"}},
      {"just below 1 MiB",
       BuildFirmwareImage(WithSize(0xFFFFC)),
       FirmwareState::Valid,
       {0, 0, 0, 1},
       {"", "", "", "", "", "", "1023.9 kB"}},
      {"exactly 1 MiB",
       BuildFirmwareImage(WithSize(0x100000)),
       FirmwareState::TooLarge,
       {0, 0, 0, 1},
       {"", "", "", "", "", "", "1024.0 kB  (Error)"}},
      {"3 MiB",
       BuildFirmwareImage(WithSize(0x300000)),
       FirmwareState::TooLarge,
       {0, 0, 0, 1},
       {"", "", "", "", "", "", "3072.0 kB  (Error)"}},
  };
  // A bad sum wins over the unknown code 0, so the verdict is BadChecksum even though the code
  // text also reads Error. Sizes show truncated tenths, not rounded ones: 0xFFFFC bytes is
  // 1023.996 kB and shows as 1023.9. 0x100000 bytes is the first size refused as TooLarge.
  for (const auto& c : cases) {
    const FirmwareDescription d = Describe(c.image);
    EXPECT_EQ(d.state, c.state) << c.what;
    for (int k = 0; k < 4; ++k) {
      if (c.checked[k]) {
        EXPECT_EQ(d.texts[3 + k], c.expected[3 + k]) << c.what;
      }
    }
  }
}

TEST_F(DescribeFirmwareTest, TheLowerOfTwoHeadersIsUsed) {
  FirmwareImageRecipe second;
  second.deviceType = "OTHER";
  auto image = BuildFirmwareImage();
  testkit::PutFirmwareHeader(image, 0x300, second);
  // The second header at 0x300 changes the sum, so the last word is rebalanced. That keeps the
  // image valid and leaves only the choice of header to decide the texts.
  testkit::BalanceWordSum(image, image.size() - 4);
  const FirmwareDescription d = Describe(image);
  EXPECT_EQ(d.state, FirmwareState::Valid);
  EXPECT_EQ(d.deviceKind, "KST-F4");
}

TEST_F(DescribeFirmwareTest, HeaderTextsWithoutTerminatorsStopAtTheirFieldEnds) {
  FirmwareImageRecipe recipe;
  recipe.deviceType = "ABCDEFGHIJ";  // 8 bytes fit
  recipe.version = "1234567890";     // 7 bytes fit, then the hardware code
  recipe.date = std::string(45, 'D');
  auto image = BuildFirmwareImage(recipe);
  const FirmwareDescription d = Describe(image);
  EXPECT_EQ(d.deviceKind, "ABCDEFGH");
  EXPECT_EQ(d.firmwareVersion, "1234567");
  // The date field holds 40 bytes, so 45 'D' characters come back as 40.
  EXPECT_EQ(d.firmwareDate, std::string(40, 'D'));
  EXPECT_EQ(d.texts[0], "ABCDEFGH");

  // The same at the very end of a file: nothing is read beyond it.
  std::vector<std::uint8_t> tail(73, 'x');
  // A 73-byte buffer with the header at offset 1 ends exactly where the 72-byte header ends. The
  // 'x' filler gives a wrong sum, so the verdict is BadChecksum while the header texts are still
  // read.
  testkit::PutFirmwareHeader(tail, 1, recipe);
  const FirmwareDescription atEnd = Describe(tail);
  EXPECT_EQ(atEnd.state, FirmwareState::BadChecksum);
  EXPECT_EQ(atEnd.firmwareDate, std::string(40, 'D'));
}

TEST_F(DescribeFirmwareTest, WithoutAHeaderOnlyTheVerdictAndFirstFieldAreSet) {
  auto nearEnd = BuildFirmwareImage();
  nearEnd.resize(0x200 + 71);  // marker 71 bytes before the end: no header
  // The busy file exists but cannot be read, and it counts as WrongFormat. The missing file, the
  // folder itself and the empty path count as NoFile.
  testkit::UnreadableFile busy(m_folder.File("busy.bin"));
  const std::string empty = m_folder.File("empty.bin");
  testkit::WriteFileBytes(empty, {});
  const std::string shortFile = m_folder.File("short.bin");
  testkit::WriteFileBytes(shortFile, std::vector<std::uint8_t>(40, '-'));
  const std::string cut = m_folder.File("cut.bin");
  testkit::WriteFileBytes(cut, nearEnd);
  const struct {
    std::string path;
    FirmwareState state;
    const char* first;
  } cases[] = {
      {empty, FirmwareState::WrongFormat, "Wrong Format"},
      {shortFile, FirmwareState::WrongFormat, "Wrong Format"},
      {cut, FirmwareState::WrongFormat, "Wrong Format"},
      {m_folder.File("busy.bin"), FirmwareState::WrongFormat, "Wrong Format"},
      {m_folder.File("missing.bin"), FirmwareState::NoFile, "---"},
      {m_folder.Path(), FirmwareState::NoFile, "---"},
      {"", FirmwareState::NoFile, "---"},
  };
  for (const auto& c : cases) {
    // Called with the path directly, since several of these have no bytes to describe from memory.
    const FirmwareDescription d = DescribeFirmware(c.path.c_str());
    EXPECT_EQ(d.state, c.state) << c.path;
    EXPECT_EQ(d.texts, (Controls{c.first, "", "", "", "", "", ""})) << c.path;
    EXPECT_FALSE(d.logTextsReplaced);
    EXPECT_FALSE(d.reloadCountdownReset);
  }
}

TEST_F(DescribeFirmwareTest, FilesOf4GiBAndMoreAreNotTakenForTheirLow32Bits) {
  const std::string path = m_folder.File("huge.bin");
  testkit::WriteFileBytes(path, BuildFirmwareImage());
  // 0x100000000 bytes is 4194304 kB, so with the 48 kB image on top the size text reads 4194352.0
  // kB. The low 32 bits alone would give the valid 48 kB size.
  std::filesystem::resize_file(path, 0x100000000 + 48 * 1024);  // sparse: costs no disk space
  // Read whole, a block at a time: too large by its whole size, not valid by its low 32 bits.
  const FirmwareDescription d = DescribeFirmware(path.c_str());
  EXPECT_EQ(d.state, FirmwareState::TooLarge);
  EXPECT_EQ(d.texts[6], "4194352.0 kB  (Error)");
}

TEST(FirmwareState, NamesMatchTheValues) {
  const char* names[] = {"NoFile",        "WrongFormat", "BadChecksum",
                         "WrongHardware", "TooLarge",    "Valid"};
  // FirmwareState values run from 0 in the order of names, so casting k pairs each name with its
  // value.
  for (int k = 0; k < 6; ++k) {
    EXPECT_STREQ(FirmwareStateName(static_cast<FirmwareState>(k)), names[k]);
  }
}

}  // namespace
}  // namespace kestrune
