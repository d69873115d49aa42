// One station's share of a ledger load, as a process of its own (ledger_load_station.h says what
// it does and prints). The benchmark starts several at once; the ledger tests start and kill them.
//
//   ledger-load WHERE QUEUE-FILE COUNT PREFIX

#include <cstdio>
#include <string>

#include "ledger/open_ledger.h"
#include "ledger_load_station.h"

int main(int argc, char** argv) {
  using namespace kestrune;
  if (argc != 5) {
    std::fputs("usage: ledger-load WHERE QUEUE-FILE COUNT PREFIX\n", stderr);
    return 2;
  }
  std::string error;
  const auto ledger = OpenLedger(argv[1], error);
  if (!ledger) {
    std::fprintf(stderr, "ledger-load: %s\n", error.c_str());
    return 1;
  }
  return RunLoadStation(*ledger, argv[2], std::stoi(argv[3]), argv[4], stdout) ? 0 : 1;
}
