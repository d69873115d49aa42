#pragma once
// How much the tests of several stations at once do: all of it natively; a reduced sample where
// KESTRUNE_LEDGER_SAMPLE=reduced (the ASan preset, there for memory errors on every path, which a
// few stations, assignments and kills reach as well as many).

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace kestrune::testkit {

struct StationLoad {
  int stations;
  int assignmentsEach;
  int killRounds;
};

inline StationLoad ChosenStationLoad(StationLoad full) {
  const char* sample = std::getenv("KESTRUNE_LEDGER_SAMPLE");
  if (sample == nullptr || std::string_view(sample) != "reduced") return full;
  return {std::min(full.stations, 3), std::max(1, full.assignmentsEach / 10), 1};
}

}  // namespace kestrune::testkit
