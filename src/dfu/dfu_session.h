#pragma once
// What the request layer and the memory commands need from their caller: the DFU library, the
// clock for pauses and time-outs, the stop flag they poll, and whom they tell of the bytes they
// move. The caller owns the flag and counts the bytes its own way.

#include <atomic>
#include <cstdint>
#include <functional>

#include "dfu/stdfu.h"
#include "platform/clock.h"

namespace kestrune {

struct DfuSession {
  StdfuLibrary& dfu;
  Clock& clock;
  // The operator's stop request, raised at any time from any thread; null: never stopped.
  const std::atomic<int>* stop = nullptr;
  // Told the useful length of each data block transferred, on the transferring thread; may be
  // empty.
  std::function<void(std::uint32_t bytes)> onBytes;

  // Why the last step failed, for the reason a caller shows: the bStatus of the last dfuERROR
  // the device reported (OK: none), and whether it left the bus.
  std::uint8_t lastErrorStatus = OK;
  bool deviceGone = false;

  // Each memory command starts with a clean slate: a device gone before was opened anew since.
  void ForgetLastFailure() {
    lastErrorStatus = OK;
    deviceGone = false;
  }

  bool AbortRequested() const { return stop != nullptr && stop->load() != 0; }
  // Notes what a request's result and answer say about the device; true when it is still there.
  bool Note(std::uint32_t result, const DfuStatus* status = nullptr) {
    if (result == STDFU_ERROR_GONE) deviceGone = true;
    if (result == STDFU_NOERROR && status != nullptr && status->bState == dfuERROR) {
      lastErrorStatus = status->bStatus;
    }
    return !deviceGone;
  }
};

}  // namespace kestrune
