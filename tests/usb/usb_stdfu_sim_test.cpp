// The memory commands through the DFU library against the simulated boot loader, on a virtual
// clock with the datasheet's flash times: a 128 KiB sector erase takes longer than any of the
// polling time-outs, so this also shows that the library waits out a busy device.

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "dfu/memory_commands.h"
#include "sim/sim_bench.h"
#include "usb/usb_stdfu.h"

namespace kestrune {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::uint32_t kFlash = 0x08000000;
// 0x20000 past the flash base: four 16 KiB sectors and one 64 KiB sector come before it in
// alternate 0's layout, so this is the first 128 KiB sector, number 5 when counting from 0.
constexpr std::uint32_t kSector5 = 0x08020000;  // 128 KiB
// Alternate 2 declares an area here of 512 bytes plus 16 bytes, 528 in all, which the OTP test
// reads to its end.
constexpr std::uint32_t kOtp = 0x1FFF7800;

// Distinct contents for each `variant`, so that one transfer cannot pass for another.
Bytes Pattern(std::size_t size, unsigned variant) {
  Bytes data(size);
  for (std::size_t i = 0; i < size; ++i) {
    // Without the i / 509 term the bytes would repeat every 256, so a block from another
    // 256-aligned offset could match. The term shifts each 509-byte stretch: for variant 1, byte 0
    // is 1 and byte 509 is (6617 + 1 + 1) & 0xFF = 219.
    data[i] = static_cast<std::uint8_t>(i * 13 + variant + i / 509);
  }
  return data;
}

struct SimFixture : ::testing::Test {
  // Only 4096 ticks are left before the 32-bit count wraps, so the timed waits cross zero. Tick
  // differences must be taken by unsigned subtraction, as at the end of the vanishing-device test.
  VirtualClock clock{0xFFFFF000u};  // the tick count wraps during the tests
  SimBench bench{clock};
  UsbStdfuLibrary dfu{bench, clock};
  std::atomic<int> abortRequested{0};
  std::uint32_t bytesMoved = 0;
  // The progress callback adds up every byte the session reports, so a test can compare the sum
  // with what it asked to move.
  DfuSession session{dfu, clock, &abortRequested,
                     [this](std::uint32_t bytes) { bytesMoved += bytes; }};
  std::size_t device = 0;
  DfuHandle handle = nullptr;

  void SetUp() override {
    SimDeviceConfig config = DefaultSimDevice("");
    // Datasheet timing makes erases take their real length on the virtual clock, so waits longer
    // than the polling time-outs happen.
    config.timing = DatasheetTiming();
    const SimAddResult added = bench.AddDevice(config);
    ASSERT_TRUE(added.device.has_value()) << added.error;
    device = *added.device;
    ASSERT_EQ(dfu.STDFU_Open(bench.PathOf(device).c_str(), &handle), STDFU_NOERROR);
  }
  void TearDown() override {
    if (handle != nullptr) {
      dfu.STDFU_Close(&handle);
    }
  }
  // Sets interface 0, configuration 0, `alternate`; true only on STDFU_NOERROR.
  bool Select(std::uint32_t alternate) {
    return dfu.STDFU_SelectCurrentConfiguration(&handle, 0, 0, alternate) == STDFU_NOERROR;
  }
};

TEST_F(SimFixture, DescriptorsOfTheBootLoader) {
  std::uint8_t device18[18] = {};
  ASSERT_EQ(dfu.STDFU_GetDeviceDescriptor(&handle, device18), STDFU_NOERROR);
  // Bytes 8 to 11 of a USB device descriptor hold idVendor and idProduct, little-endian.
  EXPECT_EQ(device18[8] | device18[9] << 8, 0x0483);
  EXPECT_EQ(device18[10] | device18[11] << 8, 0xDF11);

  // `interface` is preset to 9, so reading 0 afterwards shows the call wrote it.
  std::uint32_t interface = 9, alternates = 0;
  std::uint8_t functional[9] = {};
  ASSERT_EQ(dfu.STDFU_GetDFUDescriptor(&handle, &interface, &alternates, functional),
            STDFU_NOERROR);
  EXPECT_EQ(interface, 0u);
  EXPECT_EQ(alternates, 4u);
  // In the DFU functional descriptor, byte 1 is its type, bytes 5 and 6 the transfer size and
  // bytes 7 and 8 the DFU version. The 2048 here is the block size the transfers below split into.
  EXPECT_EQ(functional[1], 0x21);
  EXPECT_EQ(functional[5] | functional[6] << 8, 2048);
  EXPECT_EQ(functional[7] | functional[8] << 8, 0x011A);

  const char* expected[] = {"@Internal Flash  /0x08000000/04*016Kg,01*064Kg,07*128Kg",
                            "@Option Bytes  /0x1FFFC000/01*016 e",
                            "@OTP Memory /0x1FFF7800/01*512 e,01*016 e",
                            "@Device Feature/0xFFFF0000/01*004 e"};
  for (std::uint32_t alternate = 0; alternate < 4; ++alternate) {
    std::uint8_t descriptor9[9] = {};
    ASSERT_EQ(dfu.STDFU_GetInterfaceDescriptor(&handle, 0, interface, alternate, descriptor9),
              STDFU_NOERROR);
    char text[512];
    // Byte 8 of an interface descriptor is the index of its string, which names the alternate and
    // holds its memory layout.
    ASSERT_EQ(dfu.STDFU_GetStringDescriptor(&handle, descriptor9[8], text, sizeof text),
              STDFU_NOERROR);
    EXPECT_STREQ(text, expected[alternate]);
  }
}

TEST_F(SimFixture, EraseWriteAndVerifyFlash) {
  ASSERT_TRUE(Select(0));
  const Bytes first = Pattern(5000, 1);
  // Three full 2048-byte blocks and one byte that goes into a fourth, short block.
  const Bytes second = Pattern(3 * 2048 + 1, 2);
  ASSERT_TRUE(EraseSector(session, handle, kFlash));
  ASSERT_TRUE(EraseSector(session, handle, kSector5));
  EXPECT_EQ(bench.DfuStateOf(device), dfuDNLOAD_IDLE);  // the erase was waited for, not cut short
  std::uint32_t where = 0;
  ASSERT_EQ(WriteMemory(session, handle, kFlash, first.size(), first.data(), &where),
            TransferResult::Done);
  ASSERT_EQ(WriteMemory(session, handle, kSector5, second.size(), second.data(), &where),
            TransferResult::Done);
  // 5000 + 6145 = 11145: each byte counts once, with no repeats or gaps.
  EXPECT_EQ(bytesMoved, first.size() + second.size());
  EXPECT_EQ(bench.Peek(device, 0, kFlash, first.size()), first);
  EXPECT_EQ(bench.Peek(device, 0, kSector5, second.size()), second);

  Bytes copy(second.size());
  EXPECT_EQ(ReadMemory(session, handle, kSector5, copy.size(), copy.data()), TransferResult::Done);
  EXPECT_EQ(copy, second);
  Bytes expected = first;
  // VerifyMemory takes a writable buffer, so it gets a copy and not `first` itself.
  EXPECT_EQ(VerifyMemory(session, handle, kFlash, expected.size(), expected.data(), &where),
            TransferResult::Done);

  // Programming over written flash without an erase leaves the AND of both: verify notices.
  const Bytes other = Pattern(first.size(), 3);
  ASSERT_EQ(WriteMemory(session, handle, kFlash, other.size(), other.data()), TransferResult::Done);
  Bytes check = other;
  EXPECT_EQ(VerifyMemory(session, handle, kFlash, check.size(), check.data(), &where),
            TransferResult::Failed);
  // `where` reports the start of the block holding the first mismatch. Every byte differs here, so
  // that is block 0.
  EXPECT_EQ(where, 0u);
}

TEST_F(SimFixture, VerifyFindsCorruptedReadBack) {
  ASSERT_TRUE(Select(0));
  const Bytes data = Pattern(5000, 4);
  ASSERT_TRUE(EraseSector(session, handle, kFlash));
  ASSERT_EQ(WriteMemory(session, handle, kFlash, data.size(), data.data()), TransferResult::Done);
  SimFault corrupt;
  corrupt.action = SimFaultAction::Corrupt;
  // The last of the 5000 written bytes, at offset 4999, lies in the third block (4096 to 6143).
  // That is why `where` becomes 4096.
  corrupt.address = kFlash + 4999;
  bench.AddFault(device, corrupt);
  Bytes expected = data;
  std::uint32_t where = 0;
  EXPECT_EQ(VerifyMemory(session, handle, kFlash, expected.size(), expected.data(), &where),
            TransferResult::Failed);
  EXPECT_EQ(where, 4096u);
}

TEST_F(SimFixture, FailedRequestsAreRetried) {
  ASSERT_TRUE(Select(0));
  const Bytes data = Pattern(5000, 5);
  ASSERT_TRUE(EraseSector(session, handle, kFlash));
  for (SimFaultAction action : {SimFaultAction::Stall, SimFaultAction::Fail}) {
    SimFault fault;
    fault.action = action;
    fault.request = SimRequest::Dnload;
    fault.nth = 3;  // the second data block of the write below
    bench.AddFault(device, fault);
  }
  // The write ends Done and reads back exact even though a stall and a failure hit the same
  // request. So both were sent again, not skipped.
  ASSERT_EQ(WriteMemory(session, handle, kFlash, data.size(), data.data()), TransferResult::Done);
  EXPECT_EQ(bench.Peek(device, 0, kFlash, data.size()), data);
}

TEST_F(SimFixture, OptionBytesWriteMakesTheDeviceLeaveAndReturn) {
  std::uint8_t b[4] = {};
  ASSERT_TRUE(ReadOptionBytes(session, handle, &b[0], &b[1], &b[2], &b[3]));
  EXPECT_NE(b[0], 0xE3);  // factory state
  EXPECT_EQ(b[1], 0xAA);

  ASSERT_TRUE(WriteOptionBytes(session, handle, 0xE3, 0xAA, 0xFF, 0x3F));
  // Time passes only when the clock is advanced, and the bench acts on it only in Update. After 50
  // ms the device has left the bus.
  clock.Advance(50);
  bench.Update();
  EXPECT_FALSE(bench.IsPresent(device));
  std::uint8_t state = 0;
  EXPECT_EQ(dfu.STDFU_Getstate(&handle, &state), STDFU_ERROR_GONE);
  EXPECT_FALSE(ReadOptionBytes(session, handle, &b[0], &b[1], &b[2], &b[3]));
  // Closing a handle whose device is gone still succeeds, so it can be opened again later.
  EXPECT_EQ(dfu.STDFU_Close(&handle), STDFU_NOERROR);

  // 5000 ms is enough for the device to come back. The handle has to be opened anew.
  clock.Advance(5000);
  bench.Update();
  ASSERT_TRUE(bench.IsPresent(device));
  ASSERT_EQ(dfu.STDFU_Open(bench.PathOf(device).c_str(), &handle), STDFU_NOERROR);
  ASSERT_TRUE(ReadOptionBytes(session, handle, &b[0], &b[1], &b[2], &b[3]));
  EXPECT_EQ(Bytes(b, b + 4), (Bytes{0xE0, 0xAA, 0xFF, 0x0F}));  // undefined bits read 0
}

TEST_F(SimFixture, OtpBlockWriteAndTheWholeAreaRead) {
  ASSERT_TRUE(Select(2));
  const Bytes record = Pattern(32, 6);
  ASSERT_EQ(WriteMemory(session, handle, kOtp + 32, record.size(), record.data()),
            TransferResult::Done);
  // The alternate serves the 528 bytes it declares: the short frame is data, and it ends the read.
  Bytes area(540, 0x55);
  // 0x55 marks bytes the read never touched. Unwritten OTP bytes read 0xFF, and the read stops at
  // 528 of the 540 asked for.
  std::uint32_t delivered = 0;
  ASSERT_EQ(ReadMemory(session, handle, kOtp, area.size(), area.data(), &delivered),
            TransferResult::Short);
  EXPECT_EQ(delivered, 528u);
  EXPECT_EQ(Bytes(area.begin() + 32, area.begin() + 64), record);
  EXPECT_EQ(Bytes(area.begin(), area.begin() + 32), Bytes(32, 0xFF));
  EXPECT_EQ(Bytes(area.begin() + 528, area.end()), Bytes(12, 0x55));
  // The part of it that a short frame covers reads as Done.
  Bytes blocks(512);
  EXPECT_EQ(ReadMemory(session, handle, kOtp, blocks.size(), blocks.data()), TransferResult::Done);
}

TEST_F(SimFixture, VanishedDeviceEndsEveryWaitAtOnce) {
  SimFault gone;
  gone.action = SimFaultAction::Disconnect;
  gone.request = SimRequest::GetStatus;
  gone.nth = 3;
  // The third GETSTATUS makes the device disappear for good. It stays unplugged instead of coming
  // back.
  gone.stayAway = true;
  bench.AddFault(device, gone);
  const Bytes data = Pattern(3 * 2048, 1);
  const std::uint32_t start = clock.TickCount();
  EXPECT_EQ(WriteMemory(session, handle, kFlash, data.size(), data.data()), TransferResult::Failed);
  EXPECT_TRUE(session.deviceGone);
  EXPECT_FALSE(EraseSector(session, handle, kFlash));
  // Less than a second passes even across the tick wrap: neither the write nor the erase after it
  // waited out a time-out.
  EXPECT_LT(clock.TickCount() - start, 1000u);
}

TEST_F(SimFixture, TimeoutIsToldApartFromAVanishedDevice) {
  SimFault silent;
  silent.action = SimFaultAction::Timeout;
  silent.request = SimRequest::GetState;
  bench.AddFault(device, silent);
  std::uint8_t state = 0;
  EXPECT_EQ(dfu.STDFU_Getstate(&handle, &state), STDFU_ERROR_TIMEOUT);
  // The timeout fault hits a single GETSTATE. The next one succeeds, so a timeout does not mark
  // the device as gone.
  EXPECT_EQ(dfu.STDFU_Getstate(&handle, &state), STDFU_NOERROR);
  bench.Unplug(device);
  EXPECT_EQ(dfu.STDFU_Getstate(&handle, &state), STDFU_ERROR_GONE);
  // Once it is unplugged, every call fails with GONE, Abort included.
  EXPECT_EQ(dfu.STDFU_Abort(&handle), STDFU_ERROR_GONE);
}

TEST_F(SimFixture, ReadProtectionIsReportedAndReadUnprotectLeadsOut) {
  std::uint8_t b[4] = {};
  ASSERT_TRUE(WriteOptionBytes(session, handle, 0xE3, 0x55, 0xFF, 0x3F));  // level 1
  dfu.STDFU_Close(&handle);
  clock.Advance(5000);
  bench.Update();
  ASSERT_EQ(dfu.STDFU_Open(bench.PathOf(device).c_str(), &handle), STDFU_NOERROR);
  // With read protection on, the read fails, and the session keeps the device's errVENDOR status.
  EXPECT_FALSE(ReadOptionBytes(session, handle, &b[0], &b[1], &b[2], &b[3]));
  EXPECT_EQ(session.lastErrorStatus, errVENDOR);

  ASSERT_TRUE(ReadUnprotect(session, handle));
  dfu.STDFU_Close(&handle);
  // Read unprotect needs a far longer wait than the 5000 ms of an option-byte write before the
  // device is back.
  clock.Advance(30000);
  bench.Update();
  ASSERT_EQ(dfu.STDFU_Open(bench.PathOf(device).c_str(), &handle), STDFU_NOERROR);
  ASSERT_TRUE(ReadOptionBytes(session, handle, &b[0], &b[1], &b[2], &b[3]));
  // Back to 0xAA, the value the factory state showed.
  EXPECT_EQ(b[1], 0xAA);
}

TEST_F(SimFixture, LeaveStartsTheApplicationAndTheDeviceLeavesTheBus) {
  const Bytes data = Pattern(2048, 3);
  ASSERT_EQ(WriteMemory(session, handle, kFlash, data.size(), data.data()), TransferResult::Done);
  EXPECT_TRUE(LeaveDfuMode(session, handle, kFlash));
  // 10 ms after leaving DFU mode, the device is no longer on the bus.
  clock.Advance(10);
  bench.Update();
  EXPECT_FALSE(bench.IsPresent(device));
}

}  // namespace
}  // namespace kestrune
