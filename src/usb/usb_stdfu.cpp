/*
 * Implements the STDFU-style handle API on top of a UsbBackend. Each STDFU_Open opens a device and
 * stores a Connection in a map under a fresh integer key, which is handed back as the handle.
 * Every other call looks the handle up under the mutex, checks its arguments and forwards to the
 * Connection. The Connection builds DFU class requests, standard GET_DESCRIPTOR requests and
 * alternate-setting changes for the device. It keeps state across calls: the interface number
 * chosen by STDFU_SelectCurrentConfiguration, the cached string language, a pending busy delay and
 * the last transfer result.
 */
#include "usb/usb_stdfu.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <vector>

#include "dfu/dfu_timings.h"
#include "dfu/memory_commands.h"
#include "usb/usb_descriptors.h"

namespace kestrune {
namespace {

// Device-to-host, standard type, device recipient: the request type of GET_DESCRIPTOR.
constexpr std::uint8_t kStandardIn = 0x80;
constexpr std::uint8_t kClassOut = 0x21;  // class request to an interface
// Device-to-host class request to an interface, used for UPLOAD, GETSTATUS and GETSTATE.
constexpr std::uint8_t kClassIn = 0xA1;
constexpr std::uint8_t kGetDescriptor = 6;

// The DFU class request codes, sent as bRequest.
enum DfuRequest : std::uint8_t {
  DFU_DNLOAD = 1,
  DFU_UPLOAD = 2,
  DFU_GETSTATUS = 3,
  DFU_CLRSTATUS = 4,
  DFU_GETSTATE = 5,
  DFU_ABORT = 6,
};

// The longest block a transfer carries: the memory commands' block.
constexpr std::uint32_t kMaxBlock = kDataBlockSize;
// bLength is a single byte, so no string descriptor is longer than 255 bytes.
constexpr std::uint16_t kMaxStringDescriptor = 255;
// The language used when the language table cannot be read or holds no id.
constexpr std::uint16_t kEnglishUs = 0x0409;
constexpr std::size_t kDeviceDescriptorSize = 18;
// Size of the configuration header, which carries wTotalLength in bytes 2 and 3.
constexpr std::size_t kConfigurationHeaderSize = 9;
// The GETSTATUS reply: bStatus, three bytes of bwPollTimeout, bState and iString.
constexpr std::size_t kStatusSize = 6;

// The STDFU result of a transfer that moved the bytes it had to (`ok`) or ended as `result`.
std::uint32_t Result(bool ok, UsbResult result) {
  // A device that is gone gives STDFU_ERROR_GONE and a time-out gives STDFU_ERROR_TIMEOUT. A
  // stall, any other error, or an Ok transfer with the wrong length all give STDFU_ERROR.
  if (ok) return STDFU_NOERROR;
  if (result == UsbResult::NoDevice) return STDFU_ERROR_GONE;
  return result == UsbResult::Timeout ? STDFU_ERROR_TIMEOUT : STDFU_ERROR;
}

}  // namespace

// One open device. Used by one thread at a time (the handle's contract).
class UsbStdfuLibrary::Connection {
 public:
  // The Connection owns the device, so erasing it from the map destroys the device.
  Connection(std::unique_ptr<UsbDevice> device, Clock& clock)
      : m_device(std::move(device)), m_clock(clock) {}

  // The wIndex of every class request; it stays 0 until STDFU_SelectCurrentConfiguration succeeds.
  std::uint8_t interfaceNumber = 0;

  // One control transfer; true when it succeeded and moved exactly `setup.wLength` bytes, or at
  // least `minimum` bytes when that is given. A device found gone stays gone for this handle.
  bool Transfer(const UsbSetup& setup, std::uint8_t* data,
                std::optional<std::uint32_t> minimum = std::nullopt,
                std::uint32_t* moved = nullptr) {
    // After NoDevice no request is sent and m_last stays NoDevice, so every later outcome is
    // STDFU_ERROR_GONE.
    if (m_last == UsbResult::NoDevice) return false;
    // A pending DNBUSY delay is served before whatever request comes next.
    WaitWhileDeviceBusy();
    // GETSTATUS gets its own time-out; every other request uses the request time-out.
    const bool status = setup.bmRequestType == kClassIn && setup.bRequest == DFU_GETSTATUS;
    const UsbTransfer transfer = m_device->ControlTransfer(
        setup, data, status ? dfu_timing::kStatusTimeoutMs : dfu_timing::kRequestTimeoutMs);
    m_last = transfer.result;
    if (moved != nullptr) {
      *moved = transfer.length;
    }
    // The length may never exceed wLength. With a minimum of 0 a short reply passes; without a
    // minimum only the full length does.
    return transfer.result == UsbResult::Ok && transfer.length <= setup.wLength &&
           transfer.length >= minimum.value_or(setup.wLength);
  }

  // The STDFU result of the last transfer, which moved what it had to when `ok`.
  std::uint32_t Outcome(bool ok) const { return Result(ok, m_last); }

  std::uint32_t ClassOut(DfuRequest request, std::uint16_t value, const std::uint8_t* data,
                         std::uint32_t length) {
    // The data goes out from the writable scratch block because the caller's data is const.
    // Callers keep length within kMaxBlock, and null data with length 0 copies nothing.
    std::copy_n(data, length, m_scratch.begin());
    return Outcome(
        Transfer({kClassOut, request, value, interfaceNumber, static_cast<std::uint16_t>(length)},
                 m_scratch.data()));
  }

  std::uint32_t ClassIn(DfuRequest request, std::uint16_t value, std::uint8_t* data,
                        std::uint32_t length, std::uint32_t* received = nullptr) {
    // Passing received accepts any length up to length; without it the device must send exactly
    // length bytes.
    return Outcome(Transfer(
        {kClassIn, request, value, interfaceNumber, static_cast<std::uint16_t>(length)}, data,
        received != nullptr ? std::optional<std::uint32_t>(0) : std::nullopt, received));
  }

  // GET_DESCRIPTOR: the bytes the device sent (up to `length`), or nothing on failure.
  std::optional<std::vector<std::uint8_t>> Descriptor(std::uint8_t type, std::uint8_t index,
                                                      std::uint16_t language,
                                                      std::uint16_t length) {
    // A minimum of 0 accepts a descriptor shorter than asked, and the vector is cut to the bytes
    // that arrived.
    std::vector<std::uint8_t> bytes(length);
    std::uint32_t moved = 0;
    // wValue carries the type in its high byte and the index in its low byte: type 3, index 2
    // gives 0x0302.
    const UsbSetup setup{kStandardIn, kGetDescriptor, static_cast<std::uint16_t>(type << 8 | index),
                         language, length};
    if (!Transfer(setup, bytes.data(), 0, &moved)) {
      return std::nullopt;
    }
    bytes.resize(moved);
    return bytes;
  }

  std::optional<std::vector<std::uint8_t>> Configuration(std::uint8_t index) {
    // Reads in two steps: first the 9-byte header to learn wTotalLength, then the whole
    // configuration at that length.
    const auto header =
        Descriptor(kConfigurationDescriptorType, index, 0, kConfigurationHeaderSize);
    if (!header || header->size() < kConfigurationHeaderSize ||
        (*header)[1] != kConfigurationDescriptorType) {
      return std::nullopt;
    }
    const std::uint16_t total = static_cast<std::uint16_t>((*header)[2] | (*header)[3] << 8);
    // A total below the header size cannot hold even the header.
    if (total < kConfigurationHeaderSize) {
      return std::nullopt;
    }
    // This read may return fewer than total bytes; the descriptor walk then stops at the first
    // descriptor that does not fit.
    return Descriptor(kConfigurationDescriptorType, index, 0, total);
  }

  std::uint16_t Language() {
    // Read once per connection. The fallback 0x0409, taken when the table is unreadable or has no
    // id, is cached too.
    if (!m_language) {
      const auto table = Descriptor(kStringDescriptorType, 0, 0, kMaxStringDescriptor);
      m_language = (table ? FirstLanguageId(*table) : std::nullopt).value_or(kEnglishUs);
    }
    return *m_language;
  }

  std::uint32_t SetAlternate(std::uint8_t interface, std::uint8_t alternate) {
    // Changing the alternate follows the same rules as Transfer: nothing is sent once the device
    // is gone, and a busy delay is served first.
    if (m_last == UsbResult::NoDevice) return STDFU_ERROR_GONE;
    WaitWhileDeviceBusy();
    m_last = m_device->SetAlternateSetting(interface, alternate);
    return Outcome(m_last == UsbResult::Ok);
  }

  // A device busy with flash work (dfuDNBUSY) names the time before it may be asked again.
  void NoteStatus(const DfuStatus& status) {
    // Only DNBUSY arms the delay, capped at kMaxPollWaitMs.
    if (status.bState == dfuDNBUSY) {
      m_busyFrom = m_clock.TickCount();
      m_busyMs = std::min(status.PollTimeout(), dfu_timing::kMaxPollWaitMs);
    }
  }

 private:
  void WaitWhileDeviceBusy() {
    if (m_busyMs == 0) {
      return;
    }
    // Unsigned subtraction stays correct across a tick-count wrap. For example, busy from 1000 for
    // 50 ms and asked at 1020 gives elapsed 20 and a sleep of 30.
    const std::uint32_t elapsed = m_clock.TickCount() - m_busyFrom;
    if (elapsed < m_busyMs) {
      m_clock.Sleep(m_busyMs - elapsed);
    }
    // The delay is served once; later requests go out at once.
    m_busyMs = 0;
  }

  std::unique_ptr<UsbDevice> m_device;
  Clock& m_clock;
  std::optional<std::uint16_t> m_language;
  std::uint32_t m_busyFrom = 0;
  std::uint32_t m_busyMs = 0;
  // The outgoing data block, sized to the largest block STDFU_Dnload accepts.
  std::array<std::uint8_t, kMaxBlock> m_scratch{};
  // The result of the last transfer or alternate change; NoDevice here stops every further
  // request.
  UsbResult m_last = UsbResult::Ok;
};

UsbStdfuLibrary::UsbStdfuLibrary(UsbBackend& backend, Clock& clock)
    : m_backend(backend), m_clock(clock) {}

UsbStdfuLibrary::~UsbStdfuLibrary() = default;

// The handle's value is the map key; a null, unknown or closed handle gives null.
UsbStdfuLibrary::Connection* UsbStdfuLibrary::Find(const DfuHandle* handle) {
  if (handle == nullptr) {
    return nullptr;
  }
  std::lock_guard lock(m_mutex);
  const auto it = m_connections.find(reinterpret_cast<std::uintptr_t>(*handle));
  return it == m_connections.end() ? nullptr : it->second.get();
}

std::uint32_t UsbStdfuLibrary::STDFU_Open(const char* path, DfuHandle* handle) {
  if (path == nullptr || handle == nullptr) {
    return STDFU_ERROR;
  }
  std::unique_ptr<UsbDevice> device = m_backend.Open(path);
  if (!device) {
    return STDFU_ERROR;
  }
  std::lock_guard lock(m_mutex);
  // Keys only grow, so a later open does not reuse the value of a closed handle.
  const std::uintptr_t key = m_nextKey++;
  m_connections.emplace(key, std::make_unique<Connection>(std::move(device), m_clock));
  *handle = reinterpret_cast<DfuHandle>(key);
  return STDFU_NOERROR;
}

std::uint32_t UsbStdfuLibrary::STDFU_Close(DfuHandle* handle) {
  if (handle == nullptr) {
    return STDFU_ERROR;
  }
  std::unique_ptr<Connection> closing;  // released outside the lock
  {
    std::lock_guard lock(m_mutex);
    const auto it = m_connections.find(reinterpret_cast<std::uintptr_t>(*handle));
    if (it == m_connections.end()) {
      return STDFU_ERROR;
    }
    // Destroying the Connection closes its device, so this happens only after the lock is
    // released.
    closing = std::move(it->second);
    m_connections.erase(it);
  }
  *handle = nullptr;
  return STDFU_NOERROR;
}

std::uint32_t UsbStdfuLibrary::STDFU_GetDeviceDescriptor(DfuHandle* handle,
                                                         std::uint8_t* descriptor18) {
  Connection* connection = Find(handle);
  if (connection == nullptr || descriptor18 == nullptr) {
    return STDFU_ERROR;
  }
  const auto bytes = connection->Descriptor(kDeviceDescriptorType, 0, 0, kDeviceDescriptorSize);
  // Only a full 18-byte reply of the device descriptor type is accepted.
  if (!bytes || bytes->size() != kDeviceDescriptorSize || (*bytes)[1] != kDeviceDescriptorType) {
    return STDFU_ERROR;
  }
  std::copy(bytes->begin(), bytes->end(), descriptor18);
  return STDFU_NOERROR;
}

std::uint32_t UsbStdfuLibrary::STDFU_GetDFUDescriptor(DfuHandle* handle,
                                                      std::uint32_t* dfuInterface,
                                                      std::uint32_t* alternateCount,
                                                      std::uint8_t* descriptor9) {
  Connection* connection = Find(handle);
  if (connection == nullptr || dfuInterface == nullptr || alternateCount == nullptr ||
      descriptor9 == nullptr) {
    return STDFU_ERROR;
  }
  // The DFU interface is looked up in the configuration at index 0.
  const auto configuration = connection->Configuration(0);
  const auto dfu = configuration ? FindDfuInterface(*configuration) : std::nullopt;
  if (!dfu) {
    return STDFU_ERROR;
  }
  *dfuInterface = dfu->interfaceNumber;
  *alternateCount = dfu->alternateCount;
  // All 9 bytes are copied, zero-padded when the functional descriptor is the 7-byte kind.
  std::copy(dfu->functional.begin(), dfu->functional.end(), descriptor9);
  return STDFU_NOERROR;
}

std::uint32_t UsbStdfuLibrary::STDFU_GetInterfaceDescriptor(DfuHandle* handle,
                                                            std::uint32_t configuration,
                                                            std::uint32_t interfaceNumber,
                                                            std::uint32_t alternate,
                                                            std::uint8_t* descriptor9) {
  Connection* connection = Find(handle);
  // Values above 0xFF do not fit the one-byte request fields and are refused rather than
  // truncated.
  if (connection == nullptr || descriptor9 == nullptr || configuration > 0xFF ||
      interfaceNumber > 0xFF || alternate > 0xFF) {
    return STDFU_ERROR;
  }
  const auto bytes = connection->Configuration(static_cast<std::uint8_t>(configuration));
  const auto found =
      bytes ? FindInterfaceDescriptor(*bytes, static_cast<std::uint8_t>(interfaceNumber),
                                      static_cast<std::uint8_t>(alternate))
            : std::nullopt;
  if (!found) {
    return STDFU_ERROR;
  }
  std::copy(found->begin(), found->end(), descriptor9);
  return STDFU_NOERROR;
}

std::uint32_t UsbStdfuLibrary::STDFU_GetStringDescriptor(DfuHandle* handle, std::uint32_t index,
                                                         char* buffer, std::uint32_t size) {
  if (buffer == nullptr || size == 0) {
    return STDFU_ERROR;
  }
  // The buffer is emptied first, so every later failure leaves an empty string.
  buffer[0] = '\0';
  Connection* connection = Find(handle);
  // Index 0 is the language table, not a string.
  if (connection == nullptr || index == 0 || index > 0xFF) {
    return STDFU_ERROR;
  }
  const std::uint16_t language = connection->Language();
  const auto bytes = connection->Descriptor(kStringDescriptorType, static_cast<std::uint8_t>(index),
                                            language, kMaxStringDescriptor);
  const auto text = bytes ? StringDescriptorText(*bytes) : std::nullopt;
  if (!text) {
    return STDFU_ERROR;
  }
  // The text is cut to leave room for the terminator: with size 5, an 8-character text gives its
  // first 4 characters.
  const std::size_t length = std::min<std::size_t>(text->size(), size - 1);
  std::memcpy(buffer, text->data(), length);
  buffer[length] = '\0';
  return STDFU_NOERROR;
}

std::uint32_t UsbStdfuLibrary::STDFU_SelectCurrentConfiguration(DfuHandle* handle,
                                                                std::uint32_t configuration,
                                                                std::uint32_t interfaceNumber,
                                                                std::uint32_t alternate) {
  Connection* connection = Find(handle);
  // The transport opens the device in its first configuration; there is no other to select.
  if (connection == nullptr || configuration != 0 || interfaceNumber > 0xFF || alternate > 0xFF) {
    return STDFU_ERROR;
  }
  const auto interface = static_cast<std::uint8_t>(interfaceNumber);
  const std::uint32_t result =
      connection->SetAlternate(interface, static_cast<std::uint8_t>(alternate));
  // Later class requests address the new interface only once the alternate has been set.
  if (result == STDFU_NOERROR) connection->interfaceNumber = interface;
  return result;
}

std::uint32_t UsbStdfuLibrary::STDFU_Dnload(DfuHandle* handle, const std::uint8_t* buffer,
                                            std::uint32_t length, std::uint16_t block) {
  Connection* connection = Find(handle);
  // A block is at most kMaxBlock bytes; a zero-length DNLOAD may pass a null buffer.
  if (connection == nullptr || length > kMaxBlock || (buffer == nullptr && length != 0)) {
    return STDFU_ERROR;
  }
  // The block number travels as wValue.
  return connection->ClassOut(DFU_DNLOAD, block, buffer, length);
}

std::uint32_t UsbStdfuLibrary::STDFU_Upload(DfuHandle* handle, std::uint8_t* buffer,
                                            std::uint32_t length, std::uint16_t block,
                                            std::uint32_t* received) {
  Connection* connection = Find(handle);
  if (connection == nullptr || length > kMaxBlock || (buffer == nullptr && length != 0)) {
    return STDFU_ERROR;
  }
  std::uint32_t moved = 0;
  const std::uint32_t result = connection->ClassIn(DFU_UPLOAD, block, buffer, length,
                                                   received != nullptr ? &moved : nullptr);
  // received is written only on success and may be less than length.
  if (result == STDFU_NOERROR && received != nullptr) *received = moved;
  return result;
}

std::uint32_t UsbStdfuLibrary::STDFU_Getstatus(DfuHandle* handle, DfuStatus* status) {
  Connection* connection = Find(handle);
  if (connection == nullptr || status == nullptr) {
    return STDFU_ERROR;
  }
  std::array<std::uint8_t, kStatusSize> bytes{};
  // No received count is asked for, so only a full six-byte reply is accepted.
  const std::uint32_t result = connection->ClassIn(DFU_GETSTATUS, 0, bytes.data(), bytes.size());
  if (result != STDFU_NOERROR) {
    return result;
  }
  status->bStatus = bytes[0];
  // The three bwPollTimeout bytes are copied as the device sent them.
  std::copy_n(bytes.begin() + 1, 3, status->bwPollTimeout);
  status->bState = bytes[4];
  status->iString = bytes[5];
  // A DNBUSY status here makes the next request on this handle wait out the poll time-out.
  connection->NoteStatus(*status);
  return STDFU_NOERROR;
}

std::uint32_t UsbStdfuLibrary::STDFU_Getstate(DfuHandle* handle, std::uint8_t* state) {
  Connection* connection = Find(handle);
  if (connection == nullptr || state == nullptr) {
    return STDFU_ERROR;
  }
  std::uint8_t byte = 0;
  // GETSTATE must return exactly one byte, the device's state.
  const std::uint32_t result = connection->ClassIn(DFU_GETSTATE, 0, &byte, 1);
  if (result != STDFU_NOERROR) {
    return result;
  }
  *state = byte;
  return STDFU_NOERROR;
}

std::uint32_t UsbStdfuLibrary::STDFU_Clrstatus(DfuHandle* handle) {
  Connection* connection = Find(handle);
  // CLRSTATUS and ABORT carry no data stage.
  return connection == nullptr ? STDFU_ERROR : connection->ClassOut(DFU_CLRSTATUS, 0, nullptr, 0);
}

std::uint32_t UsbStdfuLibrary::STDFU_Abort(DfuHandle* handle) {
  Connection* connection = Find(handle);
  return connection == nullptr ? STDFU_ERROR : connection->ClassOut(DFU_ABORT, 0, nullptr, 0);
}

}  // namespace kestrune
