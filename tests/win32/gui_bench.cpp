/*
 * Prepares a temporary Infos folder and builds the simulated devices and backend that each
 * main-window test drives through a real ProgrammerWindow. Either MakeBench or MakeWinUsbBench
 * must run before Run to get more than one default device or the WinUSB path. Both go through
 * NewBench, which keeps a raw `bench` pointer for later Peek checks while ownership goes to the
 * backend or to `windowsBench`. Firmware stores the built image in `image`, so tests can compare
 * flash against it after Run returns.
 */
#include "gui_bench.h"

#include "job/programming_job.h"
#include "platform/platform.h"
#include "testkit/firmware_image_builder.h"
#include "usb/win32/winusb_platform.h"
#include "win32/programmer_window.h"

namespace kestrune::win32::testing {

GuiBench::GuiBench() {
  // Removes this key and all its subkeys before each test, so nothing a previous test stored there
  // is seen.
  RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Quorvel\\KestruneTest");
  CreateDirectoryPath(folder.File("Infos").c_str());
  for (const char* name : {"MacList.cfg", "NextSerial.cfg"}) {
    const auto bytes = testkit::ReadFileBytes(std::string(KESTRUNE_SOURCE_DIR) + "/Infos/" + name);
    testkit::WriteFileBytes(folder.File(std::string("Infos/") + name), bytes);
  }
}

std::unique_ptr<SimBench> GuiBench::NewBench(int count,
                                             const std::function<void(SimDeviceConfig&)>& adjust) {
  auto made = std::make_unique<SimBench>(clock);
  for (int i = 0; i < count; ++i) {
    SimDeviceConfig device = DefaultSimDevice("");
    device.timing = InstantTiming();
    device.returnDelayMs = 20;
    device.instance = "dev" + std::to_string(i);
    if (adjust) adjust(device);
    // A device the bench refuses fails the test here but is left out of the bench.
    EXPECT_TRUE(made->AddDevice(std::move(device)).device.has_value());
  }
  made->StartEventThread();
  // Stays valid only while the returned pointer's new owner lives: `backend` after MakeBench,
  // `windowsBench` after MakeWinUsbBench.
  bench = made.get();
  return made;
}

void GuiBench::MakeBench(int count, const std::function<void(SimDeviceConfig&)>& adjust) {
  backend = std::make_unique<DeviceBackend>(clock, NewBench(count, adjust));
}

void GuiBench::MakeWinUsbBench(int count, const std::function<void(SimDeviceConfig&)>& adjust) {
  windowsBench = NewBench(count, adjust);
  windowsStack = std::make_unique<kestrune::testing::FakeStack>(*windowsBench);
  // This backend reaches the devices only through the fake API served by `windowsStack`, which
  // must outlive it.
  backend = std::make_unique<DeviceBackend>(
      clock, MakeWinUsbPlatform(kestrune::testing::FakeWinUsbApi(), problems.Sink(),
                                DeviceNotifications::ByTheWindow));
}

std::string GuiBench::Firmware(const std::string& name) {
  image = testkit::BuildFirmwareImage();
  const std::string path = folder.File(name);
  testkit::WriteFileBytes(path, image);
  return path;
}

void GuiBench::Run(const std::function<void(GuiOperator&)>& script) {
  // Only the first Run makes a default bench; later Runs reuse the existing backend and its
  // devices.
  if (!backend) MakeBench(1);
  DeviceBackend& devices = *backend;
  ProgrammerWindow window(
      {devices.Dfu(), devices.Bus(), devices.GetClock(), folder.File("Infos"),
       [&devices](RunEvents& events, const RunControl& control, const JobInputs& inputs) {
         ProgrammingJob(events, control, devices.Dfu(), devices.GetClock(), inputs);
       },
       brushes, history, false, [&devices] { return devices.NotificationClasses(); }, &problems});
  RunWithOperator([&window] { window.Run(); }, "Kestrune", script);
}

}  // namespace kestrune::win32::testing
