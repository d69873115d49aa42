#pragma once
// Writing one identity record into the device's OTP area: open the device, read its OTP area
// again, write the block, read it back and compare. Shows nothing; the outcome says how far it
// came, and the caller tells the operator.
//
// The block was chosen from a copy read before the operator's questions; OTP cannot be written
// twice, so the device itself is asked again just before the write: it must still be the device
// the questions were about, and the block still the one the next identity goes into (blank,
// unlocked, above every used one). Another process that wrote or locked it meanwhile, or another
// device at the same path, stops the write before anything is sent.

#include <cstdint>
#include <string>

#include "device/device_identity.h"
#include "dfu/dfu_session.h"

namespace kestrune {

enum class IdentityWriteOutcome {
  NotOpened,          // the device could not be opened
  NotSelected,        // its OTP alternate setting could not be selected
  NotRechecked,       // the OTP area could not be read again before the write: nothing written
  OtherDevice,        // the unique ID is not the one asked about: nothing written
  BlockTaken,         // the block is no longer the next free one: nothing written
  NotWritten,         // the write failed or was stopped: a stop means nothing was sent
  NotReadBack,        // the read-back failed or was stopped
  ReadBackDifferent,  // read back, but not what was written (a locked block, say)
  Written,            // written and read back equal
};

// True once the write may have changed a block: a copy of the OTP area read before is out of date.
inline bool DeviceMayHaveChanged(IdentityWriteOutcome outcome) {
  return outcome != IdentityWriteOutcome::NotOpened &&
         outcome != IdentityWriteOutcome::NotSelected &&
         outcome != IdentityWriteOutcome::NotRechecked;
}

// Writes `record` into block `block` of the device at `devicePath` over `session`, whose stop
// flag the transfers poll and whose onBytes they tell, when the device still has the unique ID of
// `askedAbout` and `block` is still its next free one. The connection is closed before this
// returns.
IdentityWriteOutcome WriteIdentityBlock(DfuSession& session, const std::string& devicePath,
                                        std::uint32_t block, const OtpBlock& record,
                                        const OtpImage& askedAbout);

}  // namespace kestrune
