/*
 * Makes new ledger IDs and converts reservation states and run verdicts to and from the words the
 * stores keep.
 */
#include "ledger/ledger.h"

#include <cstdio>
#include <random>

namespace kestrune {

std::string NewLedgerId() {
  std::random_device random;
  char text[40];
  // Four 32-bit draws, each printed as eight zero-padded hex digits, give the 32 digits.
  std::snprintf(text, sizeof text, "%08x%08x%08x%08x", random(), random(), random(), random());
  return text;
}

const char* StateName(ReservationState state) {
  switch (state) {
    case ReservationState::Reserved:
      return "reserved";
    case ReservationState::Written:
      return "written";
    case ReservationState::Failed:
      return "failed";
  }
  // Reached only by a value outside the enumerators, which is written as reserved.
  return "reserved";
}

std::optional<ReservationState> StateFromName(const std::string& name) {
  for (ReservationState state :
       {ReservationState::Reserved, ReservationState::Written, ReservationState::Failed}) {
    if (name == StateName(state)) return state;
  }
  return std::nullopt;
}

const char* VerdictName(RunVerdict verdict) {
  switch (verdict) {
    case RunVerdict::Verified:
      return "verified";
    case RunVerdict::Failed:
      return "failed";
    case RunVerdict::Aborted:
      return "aborted";
  }
  return "failed";
}

// The lookup goes through VerdictName, so both directions use the same words. An unknown word
// gives nullopt.
std::optional<RunVerdict> VerdictFromName(const std::string& name) {
  for (RunVerdict verdict : {RunVerdict::Verified, RunVerdict::Failed, RunVerdict::Aborted}) {
    if (name == VerdictName(verdict)) return verdict;
  }
  return std::nullopt;
}

}  // namespace kestrune
