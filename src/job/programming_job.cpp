#include "job/programming_job.h"

#include <algorithm>
#include <ctime>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "device/device_identity.h"
#include "device/otp_read.h"
#include "device/unique_id_text.h"
#include "dfu/dfu_connection.h"
#include "dfu/dfu_session.h"
#include "dfu/dfu_timings.h"
#include "dfu/memory_commands.h"
#include "job/download_log.h"
#include "job/firmware_image.h"
#include "job/flash_plan.h"
#include "job/required_option_bytes.h"
#include "job/run_plan.h"
#include "job/run_recorder.h"
#include "job/run_text.h"
#include "job/sector_actions.h"
#include "platform/platform.h"

namespace kestrune {
namespace {

using namespace dfu_timing;

constexpr const char* kOptionsNotRead = "Vom Gerät konnten die Optionen nicht abgefragt werden !";

class Run {
 public:
  Run(RunEvents& events, const RunControl& control, StdfuLibrary& dfu, Clock& clock,
      const JobInputs& inputs)
      : m_events(events),
        m_control(control),
        m_dfu(dfu),
        m_clock(clock),
        m_inputs(inputs),
        m_session{dfu, clock, &control.m_abortRequested,
                  [this](std::uint32_t bytes) {
                    m_phaseBytes += bytes;
                    m_events.Progress(m_phaseBytes);
                  }},
        m_quiet{dfu, clock, &control.m_abortRequested, {}},
        m_connection(dfu),
        m_device(inputs.device),
        m_hardwareId(inputs.hardwareId) {}

  // The run's result; the caller reports it as the last event.
  RunResult Execute();

 private:
  // The run's steps; each ending leaves its outcome in m_result.
  void Steps();
  bool Open() {
    if (!m_connection.Open(m_device.devicePath)) return false;
    m_deviceOpened = true;
    return true;
  }
  void Close() { m_connection.Close(); }
  bool AbortRequested() const { return m_control.m_abortRequested.load() != 0; }
  void Status(const std::string& text) { m_events.Status(text); }
  // Frees the device before the box is shown, then waits until the operator closed the box. A
  // step that failed because the operator asked to stop (waits end on it) is a stop, as the
  // transfers count it.
  void Fail(const std::string& text) {
    if (AbortRequested()) {
      UserAbort();
      return;
    }
    if (m_session.deviceGone || m_quiet.deviceGone) {
      m_result.failureReason = RunFailureReason::DeviceGone;
    }
    Close();
    m_result.outcome = RunOutcome::Failed;
    m_reason = text;
    m_events.Failed(text);
  }
  void UserAbort() {
    Close();
    m_result.outcome = RunOutcome::Aborted;
    m_reason = "... User-Abbruch ...";
    m_events.Aborted();
    Status(m_reason);
  }
  DownloadRecord LoggedRecord() const {
    return {m_hardwareId, m_inputs.firmwarePath, m_inputs.deviceKind, m_inputs.firmwareVersion,
            m_inputs.firmwareDate};
  }
  // A record that must wait does not change how the run ended: the operator is told, that is all.
  void Record(std::time_t time) {
    if (m_inputs.recorder == nullptr) return;
    const std::string warning = m_inputs.recorder->Record(
        {LoggedRecord(), time, m_result.firmwareSha256, m_result.outcome, m_reason});
    if (!warning.empty()) m_events.Warning(warning);
  }
  void StartPhase(RunPhase phase) {
    m_phaseBytes = 0;
    m_events.PhaseStarted(phase, m_plan.flash.imageSize);
  }
  // The flash plan for the device data the run holds now; a refusal fails the run.
  std::optional<FlashPlan> PlanFlash() {
    FlashPlanResult result =
        MakeFlashPlan(m_firmware->size, m_device.memoryMap.get(), m_device.flashSize);
    if (const auto* refused = std::get_if<PlanRefused>(&result)) {
      m_result.failureReason = RunFailureReason::Refused;
      Fail(RefusalText(*refused));
      return std::nullopt;
    }
    return std::get<FlashPlan>(std::move(result));
  }
  bool SelectFlash() { return m_connection.SelectAlternate(m_plan.flash.alternate); }

  bool PlanOnDevice();
  bool ReadOptions(OptionBits& bytes);
  bool Unprotect();
  bool EnsureOptionBytes();
  bool SameOptions(const OptionBits& bytes) const {
    return HasRequiredOptionBytes(bytes, m_device.flashSize);
  }
  bool AwaitReregistration(std::uint32_t leaveMs);
  bool RediscoverMemoryMap();
  bool Reopen();
  void Leave();
  bool ReadUniqueId();
  void LoadFirmware();
  bool EraseSectors();
  bool Erase(const PlannedErase& sector);
  bool ProgramAndVerify();
  bool Transfer(RunPhase phase, const std::vector<ImageRange>& ranges);

  RunEvents& m_events;
  const RunControl& m_control;
  StdfuLibrary& m_dfu;
  Clock& m_clock;
  const JobInputs& m_inputs;
  // Bytes of the current phase that the block transfers moved.
  std::uint32_t m_phaseBytes = 0;
  DfuSession m_session;
  // For the reads that are not the run's work units (the plan's, the unique ID): the bar counts
  // erasing, programming and verifying only.
  DfuSession m_quiet;
  // Whatever happens, no connection stays open once the run is over.
  DfuConnection m_connection;
  // The device data the run works from: that of the start, replaced when the device registered
  // anew.
  JobDevice m_device;
  RunPlan m_plan;
  // The unique-ID text the log line names the device by: discovery's, or read by the run itself.
  std::string m_hardwareId;
  bool m_uniqueIdMissing = false;
  std::shared_ptr<const FirmwareImage> m_firmware;
  RunResult m_result;
  // The device was opened at least once: a run that ends unverified from then on is recorded.
  bool m_deviceOpened = false;
  // The text the operator was shown when the run failed or stopped.
  std::string m_reason;
};

RunResult Run::Execute() {
  Steps();
  const bool unverified =
      m_result.outcome == RunOutcome::Failed || m_result.outcome == RunOutcome::Aborted;
  if (unverified && m_deviceOpened) Record(std::time(nullptr));
  return m_result;
}

void Run::Steps() {
  // Everything that can refuse the image is known before the device is touched: on a protected
  // device the option-byte rewrite below erases the whole chip.
  LoadFirmware();
  const std::optional<FlashPlan> flash = PlanFlash();
  if (!flash) return;
  m_plan = PlainRunPlan(*flash, OptionOutlook::Kept);
  if (AbortRequested()) {
    UserAbort();
    return;
  }
  Status("... Öffne Gerät ...");
  if (!Open()) {
    Fail("Das Gerät konnte nicht geöffnet werden !");
    return;
  }
  if (!PlanOnDevice()) return;
  if (m_inputs.dryRun) {
    Close();
    m_result.outcome = RunOutcome::Planned;
    return;
  }
  if (!EnsureOptionBytes()) return;
  if (m_hardwareId.empty() && !ReadUniqueId()) return;
  if (!SelectFlash()) {
    Fail("Die USB Konfiguration konnte nicht eingestellt werden !");
    return;
  }
  if (!EraseSectors() || !ProgramAndVerify()) return;

  m_result.outcome = RunOutcome::Succeeded;
  m_events.Succeeded();
  Status("... Das Gerät wurde erfolgreich programmiert ...");
  if (m_inputs.leave) Leave();
  Close();
  const DownloadRecord record = LoggedRecord();
  const std::time_t now = std::time(nullptr);
  const std::optional<std::string> logLine =
      AppendDownloadLog(m_inputs.infosFolder, record, static_cast<std::int32_t>(now));
  if (logLine) {
    m_result.logLine = *logLine;
  } else {
    // The device is programmed all the same; the operator must know that its record is missing.
    m_result.logLineMissing = true;
    m_events.Warning(
        "Das Gerät wurde programmiert, aber seine Zeile im Download-Log fehlt !\n\nSie konnte "
        "nicht geschrieben werden in:\n" +
        DownloadLogPath(m_inputs.infosFolder));
  }
  if (m_uniqueIdMissing) {
    m_result.uniqueIdMissing = true;
    m_events.Warning(
        "Das Gerät wurde programmiert, aber seine Unique-ID konnte nicht gelesen werden !\n\nSeine "
        "Zeile im Download-Log nennt das Gerät nicht.");
  }
  Record(now);
}

// The application starts from the flash start; the device leaves the bus for it.
void Run::Leave() {
  Status("... Starte die Firmware ...");
  if (!SelectFlash() ||
      !LeaveDfuMode(m_session, m_connection.Handle(), m_plan.flash.startAddress)) {
    m_events.Warning("Die neue Firmware konnte nicht gestartet werden !");
  }
}

// Decides what the run will do before anything on the device changes, and tells it.
bool Run::PlanOnDevice() {
  Status("... Optionen auslesen ...");
  const RunPlanResult planned =
      PlanRun(m_quiet, m_connection, m_events, m_plan.flash, m_firmware->bytes.data(),
              m_device.flashSize, {m_inputs.unprotect, m_inputs.skipUnchanged});
  if (const PlanStop* stop = std::get_if<PlanStop>(&planned)) {
    switch (*stop) {
      case PlanStop::Aborted:
        UserAbort();
        break;
      case PlanStop::OptionsUnreadable:
        Fail(kOptionsNotRead);
        break;
      case PlanStop::NoConfiguration:
        Fail("Die USB Konfiguration konnte nicht eingestellt werden !");
        break;
    }
    return false;
  }
  m_plan = std::get<RunPlan>(planned);
  m_events.Planned(m_plan);
  return true;
}

bool Run::ReadOptions(OptionBits& bytes) {
  if (!ReadOptionBytes(m_session, m_connection.Handle(), &bytes[0], &bytes[1], &bytes[2],
                       &bytes[3])) {
    if (m_session.lastErrorStatus == errVENDOR) {
      m_result.failureReason = RunFailureReason::ReadProtected;
    }
    Fail(kOptionsNotRead);
    return false;
  }
  return true;
}

// Read protection level 1 refuses everything; Read Unprotect erases the chip and resets it.
bool Run::Unprotect() {
  Status("... Leseschutz aufheben (der ganze Flash wird gelöscht) ...");
  if (!ReadUnprotect(m_session, m_connection.Handle())) {
    Fail("Der Leseschutz des Gerätes konnte nicht aufgehoben werden !");
    return false;
  }
  Close();
  return AwaitReregistration(kUnprotectLeaveMs);
}

// True with the connection open on a device whose option bytes are right, as the plan foresaw.
bool Run::EnsureOptionBytes() {
  OptionBits bytes{};
  switch (m_plan.options) {
    case OptionOutlook::Kept:
      return true;
    case OptionOutlook::ReadProtected:
      m_result.failureReason = RunFailureReason::ReadProtected;
      Fail(kOptionsNotRead);
      return false;
    case OptionOutlook::Unprotect:
      // The protection gone, the bytes it leaves may still want rewriting.
      if (!Unprotect() || !ReadOptions(bytes)) return false;
      if (SameOptions(bytes)) return true;
      break;
    case OptionOutlook::Rewritten:
      break;
  }
  Status("... Optionen speichern ...");
  if (!WriteOptionBytes(m_session, m_connection.Handle(), kRequiredOptionBytes[0],
                        kRequiredOptionBytes[1], kRequiredOptionBytes[2],
                        kRequiredOptionBytes[3])) {
    Fail(kOptionsNotRead);
    return false;
  }
  Close();
  if (!AwaitReregistration(kOptionResetLeaveMs)) return false;
  // A write whose work failed, or that never started, leaves the old bytes and no reset: the
  // device is opened again all the same, so only reading them tells.
  if (!ReadOptions(bytes)) return false;
  if (!SameOptions(bytes)) {
    Fail("Die Optionen konnten im Gerät nicht gespeichert werden !");
    return false;
  }
  return true;
}

// The device resets after its option bytes were written: wait until it left the bus (at most
// `leaveMs`; a missed removal is no reason to stop) and until the window counts it again (at
// most 5 s), then open it anew.
bool Run::AwaitReregistration(std::uint32_t leaveMs) {
  Status("... Warte auf die neue Geräteanmeldung ...");
  // The device was meant to leave.
  m_session.ForgetLastFailure();
  m_quiet.ForgetLastFailure();
  for (std::uint32_t waited = 0;
       waited < leaveMs && m_control.m_deviceRemoved.load() == 0 && !AbortRequested();
       waited += kRegistrationPollMs) {
    m_clock.Sleep(kRegistrationPollMs);
  }
  m_events.AwaitingDevice();
  m_clock.Sleep(kFirstCountAfterMs);
  // A stop request ends the wait at once, instead of as a device that never came back.
  for (int i = 0; i < kRegistrationCounts && !AbortRequested(); ++i) {
    m_events.AwaitingDevice();
    m_clock.Sleep(kRegistrationPollMs);
    if (m_events.CurrentDevice().deviceCount != 0) break;
  }
  if (AbortRequested()) {
    UserAbort();
    return false;
  }
  m_clock.Sleep(kOpenAfterCountMs);
  m_device = m_events.CurrentDevice();
  if (m_device.deviceCount != 1) {
    Fail(
        "Das Geräte hat sich nicht wieder angemeldet !\n\nBitte stecken sie das Geräte ab, und "
        "wieder an\nund versuchen sie es dan erneut.");
    return false;
  }
  if (!RediscoverMemoryMap()) return false;
  // The device came back with data of its own: the plan must hold for it too. Should its flash
  // differ, nothing the plan spared is known for it, and every sector is erased and written.
  const std::optional<FlashPlan> flash = PlanFlash();
  if (!flash) return false;
  if (*flash != m_plan.flash) m_plan = PlainRunPlan(*flash, m_plan.options);
  Status("... Gerät neu öffnen ...");
  if (!Reopen()) {
    Fail("Das Gerät konnte nicht wieder geöffnet werden !");
    return false;
  }
  return true;
}

// The discovery that counted the device again may have found it held by another program for a
// moment, and learnt no memory map: it looks again for as long as the reopen would try. A device
// that still shows none has no flash to program.
bool Run::RediscoverMemoryMap() {
  for (std::uint32_t waited = 0; !m_device.memoryMap && waited < kReopenMs && !AbortRequested();
       waited += kRegistrationPollMs) {
    m_clock.Sleep(kRegistrationPollMs);
    m_events.AwaitingDevice();
    m_device = m_events.CurrentDevice();
  }
  if (AbortRequested()) {
    UserAbort();
    return false;
  }
  if (!m_device.memoryMap) {
    Fail(RefusalText(PlanRefused{PlanRefusal::NoFlash}));
    return false;
  }
  return true;
}

// Opens the device that registered anew, trying again for a while: right after its arrival
// another program (a desktop service probing it) may hold it.
bool Run::Reopen() {
  for (std::uint32_t waited = 0; !Open(); waited += kRegistrationPollMs) {
    if (waited >= kReopenMs || AbortRequested()) return false;
    m_clock.Sleep(kRegistrationPollMs);
  }
  return true;
}

// Discovery could not read the unique ID, so the log line would not say which device this was:
// read it over the run's own connection, as discovery does. A device that will not give it at
// all is programmed all the same; the operator is warned at the end.
bool Run::ReadUniqueId() {
  OtpImage image{};
  switch (ReadOtpArea(m_quiet, m_connection.Handle(), image)) {
    case OtpRead::Aborted:
      UserAbort();
      return false;
    case OtpRead::Failed:
      Fail("Die Unique-ID des Gerätes konnte nicht gelesen werden !");
      return false;
    case OtpRead::WithoutUniqueId:
      m_uniqueIdMissing = true;
      return true;
    case OtpRead::Complete:
      break;
  }
  m_hardwareId = UniqueIdText(image.data() + kUniqueIdOffset);
  return true;
}

void Run::LoadFirmware() {
  Status("... Firmware laden ...");
  // The bytes read when the run was started: the file itself is not read again.
  m_firmware = m_inputs.firmware;
  if (m_firmware) {
    m_result.firmwareSha256 = Sha256Text(m_firmware->sha256);
  } else {
    m_firmware = std::make_shared<const FirmwareImage>();  // nothing: the plan refuses it
  }
}

// Erases the planned sectors in order, those the plan spares excepted.
bool Run::EraseSectors() {
  StartPhase(RunPhase::Erasing);
  std::uint32_t erased = 0;
  for (std::size_t i = 0; i < m_plan.flash.erases.size(); ++i) {
    const PlannedErase& sector = m_plan.flash.erases[i];
    if (AbortRequested()) {
      UserAbort();
      return false;
    }
    const int index = static_cast<int>(sector.index);
    switch (m_plan.actions[i]) {
      case SectorAction::Skip:
        Status(RunText("... Sektor %i   (%08Xh) ist unverändert ...", index, sector.address));
        break;
      case SectorAction::Write:
        Status(RunText("... Sektor %i   (%08Xh) ist leer ...", index, sector.address));
        break;
      case SectorAction::EraseAndWrite:
        Status(RunText("... Lösche Sektor %i   (%08Xh) ...", index, sector.address));
        if (!Erase(sector)) return false;
        break;
    }
    erased += sector.size;
    m_events.Progress(std::min(erased, m_plan.flash.imageSize));
  }
  if (AbortRequested()) {
    UserAbort();
    return false;
  }
  return true;
}

// One sector, with a few tries.
bool Run::Erase(const PlannedErase& sector) {
  for (int attempt = 0; attempt < kEraseTries; ++attempt) {
    if (!SelectFlash()) {
      DfuHandle handle = m_connection.Handle();
      m_dfu.STDFU_Abort(&handle);
      m_clock.Sleep(kRetryPauseMs);
      continue;
    }
    if (EraseSector(m_session, m_connection.Handle(), sector.address)) return true;
  }
  Fail(RunText("Der Flash-Sektor bei %08Xh konnte nicht gelöscht werden !", sector.address));
  return false;
}

// Writes, then reads back, the image outside the sectors that already held it: those count as
// done in both phases.
bool Run::ProgramAndVerify() {
  return Transfer(RunPhase::Programming, m_plan.writes) &&
         Transfer(RunPhase::Verifying, m_plan.writes);
}

bool Run::Transfer(RunPhase phase, const std::vector<ImageRange>& ranges) {
  const bool writing = phase == RunPhase::Programming;
  const auto countAsDone = [this](std::uint32_t bytes) {
    if (m_phaseBytes == bytes) return;
    m_phaseBytes = bytes;
    m_events.Progress(bytes);
  };
  if (ranges.empty()) StartPhase(phase);
  for (std::size_t i = 0; i < ranges.size(); ++i) {
    const std::uint32_t start = m_plan.flash.startAddress + ranges[i].offset;
    const std::uint8_t* data = m_firmware->bytes.data() + ranges[i].offset;
    Status(RunText(
        writing ? "... Programmiere Flash ab (%08Xh) ..." : "... Prüfe den Flash ab (%08Xh) ...",
        start));
    if (i == 0) StartPhase(phase);
    countAsDone(ranges[i].offset);
    std::uint32_t offset = 0;
    const TransferResult result = writing ? WriteMemory(m_session, m_connection.Handle(), start,
                                                        ranges[i].length, data, &offset)
                                          : VerifyMemory(m_session, m_connection.Handle(), start,
                                                         ranges[i].length, data, &offset);
    if (result == TransferResult::Aborted) {
      UserAbort();
      return false;
    }
    if (result != TransferResult::Done) {
      Fail(RunText(writing ? "Der Flash-Sektor bei %08Xh konnte nicht geschrieben werden !"
                           : "Beim Prüfen wurde bei Adresse %08Xh ein Fehler entdeckt !",
                   start + offset));
      return false;
    }
  }
  countAsDone(m_plan.flash.imageSize);
  return true;
}

}  // namespace

void ProgrammingJob(RunEvents& events, const RunControl& control, StdfuLibrary& dfu, Clock& clock,
                    const JobInputs& inputs) {
  events.Finished(Run(events, control, dfu, clock, inputs).Execute());
}

}  // namespace kestrune
