// Calls that the fortified headers check: a copy and a format of sizes known only at run time,
// into a buffer on the stack that the stack protector guards. The program is read, never run.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  char buffer[16];
  std::memcpy(buffer, argv[0], static_cast<std::size_t>(argc));
  std::snprintf(buffer, sizeof buffer, "%s", argv[argc - 1]);
  return buffer[0];
}
