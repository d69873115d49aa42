/*
 * Builds a USB device that answers every request from fuzz input bytes, and records real answers
 * in the same byte encoding it reads. HostileBench hands out the bytes, follows the set-address
 * pointer and keeps uploaded and downloaded blocks by address. HostileDevice reads one result byte
 * per request; for device-to-host requests it may also read a length, then the answer bytes.
 * AnswerRecorder and RecordedDevice write what a real backend returned in that order.
 * OperateDevice runs discovery, a programming job and an identity write against such a backend,
 * requiring each to close the device.
 */
#include "hostile_device.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>

#include "device/enumerate.h"
#include "fuzz_support.h"
#include "job/download_log.h"
#include "job/firmware_image.h"
#include "job/programming_job.h"
#include "serials/identity_assignment.h"
#include "serials/identity_write.h"
#include "sim/sim_bench.h"
#include "testkit/watched_stdfu.h"
#include "usb/usb_stdfu.h"

namespace kestrune::fuzz {
namespace {

// A 0xFF byte read where a device or interface list is expected means none is available.
constexpr std::uint8_t kUnavailable = 0xFF;
// The low three bits of a result byte pick the outcome. Bit 3 marks a device-to-host answer
// shorter than asked, whose length follows in the next two bytes, low byte first.
constexpr std::uint8_t kResultMask = 0x07;
constexpr std::uint8_t kShortAnswer = 0x08;

// Codes 0 to 3 all mean success. For example, 0x0C masks to 4, a stall, and 0x0B masks to 3,
// success with a short answer.
UsbResult ResultOf(std::uint8_t code) {
  switch (code & kResultMask) {
    case 4:
      return UsbResult::Stall;
    case 5:
      return UsbResult::Timeout;
    case 6:
      return UsbResult::NoDevice;
    case 7:
      return UsbResult::Error;
    default:
      return UsbResult::Ok;
  }
}

// Gives the code that ResultOf maps back to the same result, so a recorded byte replays as the
// same outcome. The final return covers a value outside the listed enumerators.
std::uint8_t CodeOf(UsbResult result) {
  switch (result) {
    case UsbResult::Ok:
      return 0;
    case UsbResult::Stall:
      return 4;
    case UsbResult::Timeout:
      return 5;
    case UsbResult::NoDevice:
      return 6;
    case UsbResult::Error:
      return 7;
  }
  return 7;
}

// Bit 7 of bmRequestType set means the data stage runs device to host, as in USB control requests.
bool DeviceToHost(const UsbSetup& setup) {
  return (setup.bmRequestType & 0x80) != 0;
}

class HostileDevice final : public UsbDevice {
 public:
  explicit HostileDevice(HostileBench& bench) : m_bench(bench) {}

  UsbTransfer ControlTransfer(const UsbSetup& setup, std::uint8_t* data, std::uint32_t) override {
    // Once the input runs out, every request fails with NoDevice.
    if (m_bench.Exhausted()) return {UsbResult::NoDevice, 0};
    const std::uint8_t code = m_bench.Byte();
    const UsbResult result = ResultOf(code);
    if (result != UsbResult::Ok) return {result, 0};
    // Host-to-device requests are accepted whole and only noted, so the bench sees set-address
    // commands and downloaded blocks.
    if (!DeviceToHost(setup)) {
      m_bench.NoteRequest(setup, data, setup.wLength);
      return {UsbResult::Ok, setup.wLength};
    }
    std::uint32_t length = setup.wLength;
    // With wLength 16 and length bytes 0x05 0x00, the answer is 5 bytes. A stated length above
    // wLength is cut to wLength.
    if ((code & kShortAnswer) != 0) {
      const std::uint32_t low = m_bench.Byte();
      length = std::min<std::uint32_t>(length, low | m_bench.Byte() << 8);
    }
    // Answer bytes come from the input, with zeros once it runs out.
    m_bench.Fill(data, length);
    m_bench.NoteRequest(setup, data, length);
    return {UsbResult::Ok, length};
  }

  UsbResult SetAlternateSetting(std::uint8_t, std::uint8_t) override {
    if (m_bench.Exhausted()) return UsbResult::NoDevice;
    return ResultOf(m_bench.Byte());
  }

 private:
  HostileBench& m_bench;
};

// Passes each call to the real device and appends to answers the bytes HostileDevice would consume
// to give the same outcome. That is one code byte, then, for a successful device-to-host transfer,
// the optional short length and the data.
class RecordedDevice final : public UsbDevice {
 public:
  RecordedDevice(std::unique_ptr<UsbDevice> inner, std::vector<std::uint8_t>& answers)
      : m_inner(std::move(inner)), m_answers(answers) {}

  UsbTransfer ControlTransfer(const UsbSetup& setup, std::uint8_t* data,
                              std::uint32_t timeoutMs) override {
    const UsbTransfer transfer = m_inner->ControlTransfer(setup, data, timeoutMs);
    std::uint8_t code = CodeOf(transfer.result);
    if (transfer.result != UsbResult::Ok || !DeviceToHost(setup)) {
      m_answers.push_back(code);
      return transfer;
    }
    // A full-length answer needs no length bytes. A shorter one sets bit 3 and stores its length
    // low byte first, which fits because it is below the 16-bit wLength.
    if (transfer.length == setup.wLength) {
      m_answers.push_back(code);
    } else {
      m_answers.push_back(code | kShortAnswer);
      m_answers.push_back(static_cast<std::uint8_t>(transfer.length));
      m_answers.push_back(static_cast<std::uint8_t>(transfer.length >> 8));
    }
    m_answers.insert(m_answers.end(), data, data + transfer.length);
    return transfer;
  }

  UsbResult SetAlternateSetting(std::uint8_t interfaceNumber, std::uint8_t alternate) override {
    const UsbResult result = m_inner->SetAlternateSetting(interfaceNumber, alternate);
    m_answers.push_back(CodeOf(result));
    return result;
  }

 private:
  std::unique_ptr<UsbDevice> m_inner;
  std::vector<std::uint8_t>& m_answers;
};

// Takes every event at once and answers every error and warning box with OK.
class QuietHost final : public RunEvents {
 public:
  explicit QuietHost(JobDevice device) : m_device(std::move(device)) {}
  void Status(const std::string&) override { NotFinished(); }
  void Planned(const RunPlan&) override { NotFinished(); }
  void PhaseStarted(RunPhase, std::uint32_t) override { NotFinished(); }
  void Progress(std::uint32_t) override { NotFinished(); }
  void Failed(const std::string&) override { NotFinished(); }
  void Aborted() override { NotFinished(); }
  void Succeeded() override { NotFinished(); }
  void Warning(const std::string&) override { NotFinished(); }
  void AwaitingDevice() override { NotFinished(); }
  JobDevice CurrentDevice() override { return m_device; }
  // Finished records the outcome. Every event, Finished included, first requires that no Finished
  // came before, so a second Finished also fails.
  void Finished(const RunResult& result) override {
    NotFinished();
    m_finished = true;
    m_outcome = result.outcome;
  }
  bool HasFinished() const { return m_finished; }
  RunOutcome Outcome() const { return m_outcome; }
  RunControl control;

 private:
  void NotFinished() const { fuzz::Require(!m_finished, "no event after Finished"); }
  JobDevice m_device;
  bool m_finished = false;
  RunOutcome m_outcome = RunOutcome::None;
};

}  // namespace

// Copies as many unread answer bytes as remain, up to length, and zero-fills the rest. m_next is
// clamped in the count, so reading past the end copies nothing.
void HostileBench::Fill(std::uint8_t* out, std::size_t length) {
  const std::size_t available =
      std::min(length, m_answers.size() - std::min(m_next, m_answers.size()));
  std::copy_n(m_answers.data() + m_next, available, out);
  std::fill(out + available, out + length, 0);
  m_next += available;
}

// A 5-byte download on block 0 starting with 0x21 sets the pointer from the four bytes after it,
// low byte first. Other requests on blocks 0 and 1 are ignored.
void HostileBench::NoteRequest(const UsbSetup& setup, const std::uint8_t* data,
                               std::uint32_t length) {
  constexpr std::uint8_t kDnload = 1;
  constexpr std::uint8_t kUpload = 2;
  constexpr std::uint8_t kSetAddress = 0x21;
  constexpr std::uint16_t kFirstDataBlock = 2;
  if (setup.bRequest == kDnload && !DeviceToHost(setup) && setup.wValue == 0 && length == 5 &&
      data[0] == kSetAddress) {
    m_pointer = data[1] | data[2] << 8 | data[3] << 16 | static_cast<std::uint32_t>(data[4]) << 24;
    return;
  }
  if (setup.wValue < kFirstDataBlock) return;
  // A block's address is the pointer plus its index from block 2 times this request's length. With
  // pointer 0x08000000 and 2048-byte blocks, block 3 starts at 0x08000800.
  const std::uint32_t start =
      m_pointer + static_cast<std::uint32_t>(setup.wValue - kFirstDataBlock) * setup.wLength;
  if (setup.bRequest == kUpload && DeviceToHost(setup)) {
    m_uploads.emplace_back(start, std::vector<std::uint8_t>(data, data + length));
  } else if (setup.bRequest == kDnload && !DeviceToHost(setup)) {
    m_downloads.emplace_back(start, length);
  }
}

// Searches the newest upload first, so a later read of the same address wins. The unsigned
// difference wraps for addresses below a block's start: 0x07FFFFFF against 0x08000000 gives
// 0xFFFFFFFF, which fails the size test.
std::optional<std::uint8_t> HostileBench::LastUploadedAt(std::uint32_t address) const {
  for (auto it = m_uploads.rbegin(); it != m_uploads.rend(); ++it) {
    const std::uint32_t offset = address - it->first;
    if (offset < it->second.size()) return it->second[offset];
  }
  return std::nullopt;
}

// While input remains, one byte is consumed, and any value but 0xFF opens a device.
std::unique_ptr<UsbDevice> HostileBench::Open(const std::string&) {
  if (Exhausted() || Byte() == kUnavailable) return nullptr;
  return std::make_unique<HostileDevice>(*this);
}

// A byte other than 0xFF gives code % 4 interface paths, zero to three, named hostile0 onward.
std::optional<std::vector<std::string>> HostileBench::PresentInterfaces(
    const Guid& interfaceClass) {
  const std::uint8_t code = Byte();
  if (code == kUnavailable) return std::nullopt;
  std::vector<std::string> paths;
  for (int i = 0; i < code % 4; ++i) {
    paths.push_back(SimDevicePath(0x0483, 0xDF11, "hostile" + std::to_string(i), interfaceClass));
  }
  return paths;
}

// Records 0 for an opened device and 0xFF otherwise, the bytes HostileBench::Open reads back.
std::unique_ptr<UsbDevice> AnswerRecorder::Open(const std::string& path) {
  std::unique_ptr<UsbDevice> device = m_backend.Open(path);
  answers.push_back(device ? 0 : kUnavailable);
  if (!device) return nullptr;
  return std::make_unique<RecordedDevice>(std::move(device), answers);
}

std::optional<std::vector<std::string>> AnswerRecorder::PresentInterfaces(
    const Guid& interfaceClass) {
  const auto paths = m_bus.PresentInterfaces(interfaceClass);
  // The count is stored modulo 4, as the bench reads it back.
  answers.push_back(paths ? static_cast<std::uint8_t>(paths->size() % 4) : kUnavailable);
  return paths;
}

namespace {

// Runs the programming job as the dialog's "OK" button does.
bool Program(StdfuLibrary& dfu, Clock& clock, JobInputs inputs) {
  const std::filesystem::path log = std::filesystem::path(inputs.infosFolder) / kDownloadLogName;
  std::error_code ignored;
  std::filesystem::remove(log, ignored);  // the log of an earlier run proves nothing
  QuietHost host(inputs.device);
  ProgrammingJob(host, host.control, dfu, clock, inputs);
  Require(host.HasFinished(), "a run ends with Finished");
  const bool succeeded = host.Outcome() == RunOutcome::Succeeded;
  Require(std::filesystem::exists(log, ignored) == succeeded,
          "a run is logged exactly when it succeeded");
  return succeeded;
}

}  // namespace

HostOutcome OperateDevice(UsbBackend& backend, DeviceBus& bus, Clock& clock,
                          const std::string& firmwarePath, const std::string& infosFolder) {
  // WatchedStdfu counts open connections on top of the USB library, so each stage below can
  // require that none is left open.
  UsbStdfuLibrary usb(backend, clock);
  testkit::WatchedStdfu dfu(usb);
  Discovery found = Enumerate(dfu, bus, clock);
  Require(dfu.OpenConnections() == 0, "discovery closes the device");
  HostOutcome outcome;
  // The dialog's "OK" button wants exactly one device that passed every check.
  if (found.deviceCount == 1 && found.deviceError == 0 && found.memoryMap) {
    // flashStart is the first sector of the first segment whose first sector carries the writable
    // attribute. If no segment qualifies, it is left as it was.
    for (const MemorySegment& segment : found.memoryMap->segments) {
      if (!segment.sectors.empty() && segment.sectors.front().attribute == kWritableAttribute) {
        outcome.flashStart = segment.sectors.front().startAddress;
        break;
      }
    }
    JobInputs inputs;
    inputs.firmwarePath = firmwarePath;
    inputs.firmware = LoadFirmwareImage(firmwarePath);
    // The memory map moves out of found into shared ownership for the job, and found's map is not
    // used afterwards.
    inputs.device = {found.deviceCount, found.devicePath, found.flashSize.value_or(0),
                     std::shared_ptr<const MemoryMap>(std::move(found.memoryMap))};
    inputs.hardwareId = found.hardwareId.value_or("");
    inputs.deviceKind = "KST-F4";
    inputs.firmwareVersion = "2.4.1";
    inputs.firmwareDate = "Dec 10 2026";
    inputs.infosFolder = infosFolder;
    outcome.programmed = Program(dfu, clock, inputs);
    Require(dfu.OpenConnections() == 0, "a run closes the device");
  }

  // The identity step needs a device path, a read identity and an OTP image. It runs whether or
  // not programming ran.
  if (found.devicePath.empty() || found.identityState == IdentityState::NotRead ||
      !found.otpImage) {
    return outcome;
  }
  outcome.identity = EncodeIdentity({.macA = {0x02, 0x4B, 0x53, 0x00, 0x00, 0x02},
                                     .assignmentTime = 1765360000,
                                     .serialNumber = 100001,
                                     .hasSecondMac = true});
  const OtpTarget target = ChooseOtpBlock(*found.otpImage, outcome.identity);
  // Only a Write choice leads to a write; any other choice returns with the identity encoded but
  // no block recorded.
  if (target.choice != OtpBlockChoice::Write) return outcome;
  outcome.identityBlock = target.target;
  // This session has no progress callback.
  DfuSession session{.dfu = dfu, .clock = clock, .onBytes = {}};
  outcome.identityWritten =
      WriteIdentityBlock(session, found.devicePath, target.target, outcome.identity,
                         *found.otpImage) == IdentityWriteOutcome::Written;
  Require(dfu.OpenConnections() == 0, "the identity write closes the device");
  return outcome;
}

}  // namespace kestrune::fuzz
