#include "serials/identity_write.h"

#include <algorithm>
#include <array>

#include "device/otp_read.h"
#include "dfu/dfu_connection.h"
#include "dfu/dfu_timings.h"
#include "dfu/memory_commands.h"

namespace kestrune {

IdentityWriteOutcome WriteIdentityBlock(DfuSession& session, const std::string& devicePath,
                                        std::uint32_t block, const OtpBlock& record,
                                        const OtpImage& askedAbout) {
  DfuConnection device(session.dfu, devicePath);
  if (!device.IsOpen()) return IdentityWriteOutcome::NotOpened;
  if (!device.SelectAlternate(kOtpAlternate)) return IdentityWriteOutcome::NotSelected;
  const DfuHandle handle = device.Handle();

  OtpImage current;
  const OtpRead reread = ReadOtpArea(session, handle, current);
  if (reread == OtpRead::Failed || reread == OtpRead::Aborted) {
    return IdentityWriteOutcome::NotRechecked;
  }
  if (!SameUniqueId(current, askedAbout)) return IdentityWriteOutcome::OtherDevice;
  if (NextFreeOtpBlock(current) != block) return IdentityWriteOutcome::BlockTaken;
  const std::uint32_t address = kOtpAddress + kOtpBlockSize * block;

  session.clock.Sleep(dfu_timing::kOtpStepPauseMs);
  if (WriteMemory(session, handle, address, kOtpBlockSize, record.data()) != TransferResult::Done) {
    return IdentityWriteOutcome::NotWritten;
  }
  session.clock.Sleep(dfu_timing::kOtpStepPauseMs);
  // Read back from the start of the area, as discovery does: every upload asks for a whole
  // 2048-byte block, and one that starts at the block itself would run past the end of the OTP
  // alternate's memory, which a boot loader need not serve.
  std::array<std::uint8_t, kOtpBlockCount * kOtpBlockSize> readBack;
  readBack.fill(0x55);
  const std::uint32_t offset = kOtpBlockSize * block;
  if (ReadMemory(session, handle, kOtpAddress, offset + kOtpBlockSize, readBack.data()) !=
      TransferResult::Done) {
    return IdentityWriteOutcome::NotReadBack;
  }
  session.clock.Sleep(dfu_timing::kOtpStepPauseMs);
  device.Close();
  session.clock.Sleep(dfu_timing::kOtpStepPauseMs);
  return std::equal(record.begin(), record.end(), readBack.begin() + offset)
             ? IdentityWriteOutcome::Written
             : IdentityWriteOutcome::ReadBackDifferent;
}

}  // namespace kestrune
