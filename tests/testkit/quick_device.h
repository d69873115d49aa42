#pragma once
// The settings of a simulated device for tests that start the program as a process: there the
// device's waits pass in real time, and most of them are the 100 ms that a strict device holds a
// GETSTATUS answer while it works and the second it takes to come back after a reset. Where a test
// checks what happens around the device (the ledger, the secrets), this device answers after 1 ms,
// is back after 50 ms, and is as strict as the default otherwise.

namespace kestrune::testkit {

// The members of one device object of a bench file, without the braces.
inline constexpr const char* kQuickDeviceSettings =
    R"("persist": false, "returnDelayMs": 50, "strictness": {"model": "strict", "busyPollMs": 1})";

}  // namespace kestrune::testkit
