/*
 * Checks how a serial number becomes two MAC addresses, a date text and a filled identity block by
 * way of Recompute, and how ChooseOtpBlock picks the block of the OTP area to write. The fixture
 * loads two sorted MAC ranges before each test, and At runs Recompute over them at the fixed
 * moment kNow in UTC. Both features are plain functions of their inputs, so each case builds its
 * own inputs and needs no call order.
 */
#include "serials/identity_assignment.h"

#include <gtest/gtest.h>

#include <numeric>
#include <optional>
#include <vector>

#include "serials/mac_range.h"

namespace kestrune {
namespace {

constexpr std::uint32_t kNow = 1400334309;  // 2014-05-17 13:45:09 UTC

class Assignment : public testing::Test {
 protected:
  void SetUp() override {
    m_ranges.Configure(sizeof(MacRange), -1);
    Add(0x0200000012FF, 10, 10, 2);
    Add(0x001122334400, 1000, 500000, 1);
    // Sorting puts the range at 0x001122334400 before the one at 0x0200000012FF, so the former is
    // the first range of the list that out-of-range serials fall back to.
    m_ranges.Sort(CompareMacRanges, 0, -1, false);
  }
  void Add(std::uint64_t mac, std::int32_t count, std::int32_t first, std::int32_t line) {
    const MacRange range{mac, count, first, line};
    m_ranges.Insert(&range, 0x7FFFFFFF, 1);
  }
  std::optional<SerialAssignment> At(std::int32_t serial, bool twoMacs = true) {
    return Recompute(serial, m_ranges, kNow, twoMacs, UtcCalendar);
  }
  RecordArray m_ranges;
};

TEST_F(Assignment, DerivesMacsFromTheRangeOrTheFirstRange) {
  struct Case {
    std::int32_t typed;
    const char* serialText;
    int inRange;
    const char* macA;
    const char* macB;
  };
  // MAC A is firstMac + 2 * (serial - firstSerial) on the low 24 bits of the serial, and MAC B is
  // MAC A + 1. For example, 500999 gives 0x001122334400 + 2 * 999 = ...4BCE. Serial 0 gives
  // 0x001122334400 - 1000000 = ...2224-01C0, below the first range.
  const Case cases[] = {
      {500000, "500000", 1, "00-11-22-33-44-00", "00-11-22-33-44-01"},
      {500999, "500999", 1, "00-11-22-33-4B-CE", "00-11-22-33-4B-CF"},
      {10, "10", 1, "02-00-00-00-12-FF", "02-00-00-00-13-00"},              // MAC B carries
      {0x1000000 + 10, "10", 1, "02-00-00-00-12-FF", "02-00-00-00-13-00"},  // low 24 bits
      // Outside every range: derived from the first range of the list, above or below it.
      {501000, "501000", 0, "00-11-22-33-4B-D0", "00-11-22-33-4B-D1"},
      {-1, "16777215", 0, "00-11-24-24-01-BE", "00-11-24-24-01-BF"},
      {0, "0", 0, "00-11-22-24-01-C0", "00-11-22-24-01-C1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    const auto result = At(c.typed);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->serialText, c.serialText);
    EXPECT_EQ(result->inRange, c.inRange);
    EXPECT_EQ(result->macA, c.macA);
    EXPECT_EQ(result->macB, c.macB);
    EXPECT_EQ(result->dateText, "2014-05-17 13:45:09");
  }
}

TEST_F(Assignment, FillsTheIdentityBlock) {
  const OtpBlock expected = {0x00, 0x11, 0x22, 0x33, 0x4B, 0xCE, 0x7A, 0x85, 0xE5, 0x67, 0x77,
                             0x53, 0x07, 0xA5, 0x07, 0x80, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                             0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(At(500999)->record, expected);
  // Without the second MAC, only byte 15 of the record differs from the two-MAC record.
  OtpBlock single = expected;
  single[15] = 0x00;
  EXPECT_EQ(At(500999, false)->record, single);
}

TEST_F(Assignment, WithoutRangesThereIsNothingToFill) {
  RecordArray none;
  // An empty range list leaves no MAC to derive, so no assignment comes back even for a serial
  // that would otherwise be valid.
  EXPECT_FALSE(Recompute(500000, none, kNow, true, UtcCalendar).has_value());
}

TEST(ChooseOtpBlock, TakesTheBlockAboveTheLastUsedOne) {
  OtpBlock record;
  record.fill(0xFF);
  for (int i = 0; i < 16; ++i) record[i] = static_cast<std::uint8_t>(i);
  OtpBlock sameButLater = record;
  sameButLater[9] ^= 0x5A;  // only the time stamp differs
  OtpBlock other = record;
  // Byte 15 is flipped, so this record counts as a different record and never as the same one.
  other[15] ^= 0x80;
  OtpBlock used;
  used.fill(0x00);

  struct Case {
    const char* name;
    std::vector<std::pair<int, OtpBlock>> blocks;  // everything else empty
    OtpBlockChoice choice;
    std::uint32_t lastUsed;
    std::vector<std::uint32_t> locked = {};
    std::optional<std::uint32_t> target = {};  // the block above lastUsed unless given
  };
  std::vector<std::uint32_t> allBlocks(kOtpBlockCount);
  std::iota(allBlocks.begin(), allBlocks.end(), 0u);
  const Case cases[] = {
      {"empty area: block 1, never block 0", {}, OtpBlockChoice::Write, 0},
      {"used block 0", {{0, used}}, OtpBlockChoice::Write, 0},
      {"gap below the last used block", {{3, other}}, OtpBlockChoice::Write, 3},
      {"same record, later time", {{3, sameButLater}}, OtpBlockChoice::AlreadyInDevice, 3},
      {"same record in an older block", {{3, record}, {4, other}}, OtpBlockChoice::Write, 4},
      {"one byte differs in the last block",
       {{5, record},
        {6,
         [&] {
           OtpBlock b = record;
           b[31] = 0xFE;
           return b;
         }()}},
       OtpBlockChoice::Write,
       6},
      {"block 15 used", {{15, other}}, OtpBlockChoice::AreaFull, 15},
      {"block 15 holds it", {{15, sameButLater}}, OtpBlockChoice::AlreadyInDevice, 15},
      // The chip refuses a locked block, blank or not.
      {"locked blank blocks skipped", {{3, other}}, OtpBlockChoice::Write, 3, {1, 4, 5}, 6},
      {"every block locked", {}, OtpBlockChoice::AreaFull, 0, allBlocks, kOtpBlockCount},
      {"locked up to block 15",
       {{3, other}},
       OtpBlockChoice::AreaFull,
       3,
       {4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
       kOtpBlockCount},
      {"a locked block still holds its record",
       {{3, sameButLater}},
       OtpBlockChoice::AlreadyInDevice,
       3,
       {3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The image starts all zero. Then every byte before kUniqueIdOffset is set to 0xFF, so every
    // block starts blank, and each listed block is copied over its slot at index * kOtpBlockSize.
    OtpImage image{};
    std::fill(image.begin(), image.begin() + kUniqueIdOffset, 0xFF);
    for (const auto& [index, block] : c.blocks) {
      std::copy(block.begin(), block.end(), image.begin() + index * kOtpBlockSize);
    }
    // A lock byte of 0x00 marks its block locked. Choosing must skip it even when it is blank.
    for (std::uint32_t index : c.locked) image[kOtpLockOffset + index] = 0x00;
    const OtpTarget target = ChooseOtpBlock(image, record);
    EXPECT_EQ(target.choice, c.choice);
    EXPECT_EQ(target.lastUsed, c.lastUsed);
    // In most cases the target is the block after lastUsed. The locked cases give it explicitly,
    // and kOtpBlockCount stands for no block at all.
    EXPECT_EQ(target.target, c.target.value_or(c.lastUsed + 1));
  }
}

}  // namespace
}  // namespace kestrune
