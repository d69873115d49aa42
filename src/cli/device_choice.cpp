#include "cli/device_choice.h"

#include "cli/console_text.h"
#include "device/device_listing.h"

namespace kestrune::cli {
namespace {

// How long a serial number is looked for among devices that other programs hold: 5 s.
constexpr int kChoiceLooks = 20;
constexpr std::uint32_t kChoicePauseMs = 250;

}  // namespace

std::unique_ptr<DeviceBackend> OpenConsoleBackend(const GlobalOptions& options, std::FILE* err,
                                                  std::atomic<bool>* openProblem) {
  BackendChoice made =
      MakeDeviceBackend(ChosenSimulator(options.simulatorFile),
                        OnceEach([err, openProblem](const UsbOpenProblem& problem) {
                          PrintMessage(err, DescribeProblem(problem));
                          if (openProblem != nullptr) *openProblem = true;
                        }));
  if (!made.backend) PrintMessage(err, made.error);
  return std::move(made.backend);
}

ChosenDevice::ChosenDevice(DeviceBackend& backend, const std::optional<std::string>& path)
    : m_backend(backend) {
  if (!path) return;
  m_splitter = std::make_unique<DeviceBusSplitter>(backend.Bus());
  m_view = m_splitter->View(*path);
}

ChosenDevice::~ChosenDevice() {
  m_view.reset();
}

DeviceChoice ChooseDevice(DeviceBackend& backend, const std::optional<std::string>& choice) {
  if (!choice) return {std::make_unique<ChosenDevice>(backend, std::nullopt), {}};
  // Stations that share a bench hold their devices for a moment each: a serial number that no
  // readable device carries is looked for again while some device could not be read.
  NamedDevices named;
  for (int look = 0; look < kChoiceLooks; ++look) {
    if (look > 0) backend.GetClock().Sleep(kChoicePauseMs);
    named = FindDevicesNamed(backend.Dfu(), backend.Bus(), *choice);
    if (!named.paths.empty() || named.unreadable == 0) break;
  }
  if (named.paths.size() == 1) return {std::make_unique<ChosenDevice>(backend, named.paths[0]), {}};
  if (named.paths.empty()) {
    std::string error = "--device '" + *choice + "' names no attached device";
    if (named.unreadable > 0) {
      error += " that could be read (" + std::to_string(named.unreadable) +
               " could not be opened: in use by another program?)";
    }
    return {nullptr, error + " ('kestrune list' shows the attached ones)"};
  }
  std::string error = "--device '" + *choice + "' names " + std::to_string(named.paths.size()) +
                      " devices (choose one by its path):";
  for (const std::string& path : named.paths) error += "\n  " + path;
  return {nullptr, error};
}

}  // namespace kestrune::cli
