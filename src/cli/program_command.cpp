#include "cli/program_command.h"

#include <chrono>
#include <optional>
#include <variant>

#include "cli/cli.h"
#include "cli/console_ledger.h"
#include "cli/console_lines.h"
#include "cli/console_run.h"
#include "cli/console_text.h"
#include "cli/device_choice.h"
#include "cli/infos_folder.h"
#include "cli/input_file.h"
#include "cli/interrupt_catcher.h"
#include "cli/json_output.h"
#include "cli/program_all.h"
#include "cli/program_dry_run.h"
#include "device/device_listing.h"
#include "device/device_path.h"
#include "device/enumerate.h"
#include "firmware/firmware_description.h"
#include "firmware/firmware_size.h"
#include "job/download_log.h"
#include "job/flash_plan.h"
#include "job/program_start.h"
#include "job/programming_job.h"
#include "platform/console.h"
#include "platform/platform.h"
#include "platform/system_text.h"
#include "support/cp1252.h"

namespace kestrune::cli {
namespace {

JobDevice DeviceOf(Discovery& found) {
  return {found.deviceCount, found.devicePath, found.flashSize.value_or(0),
          std::shared_ptr<const MemoryMap>(std::move(found.memoryMap))};
}

// What the box's text does not say, where the device told more.
void PrintFailureReason(const ConsoleOptions& console, RunFailureReason reason) {
  const char* text = nullptr;
  switch (reason) {
    case RunFailureReason::ReadProtected:
      text =
          "the device is read-protected (level 1) and refuses every read and write; 'kestrune "
          "program --unprotect FILE' removes the protection, which erases the whole chip";
      break;
    case RunFailureReason::DeviceGone:
      text = "the device left the USB bus during the run";
      break;
    case RunFailureReason::Refused:
    case RunFailureReason::Unknown:
      return;
  }
  ConsoleLines(console).PrintLine(console.err, std::string("kestrune: ") + text);
  if (console.errors != nullptr) console.errors->push_back(text);
}

// A check that refused the run, as the dialog's error box would say it.
void Refuse(const ConsoleOptions& console, const std::string& text) {
  ConsoleLines(console).PrintLine(console.err, "Fehler: " + text);
  if (console.errors != nullptr) console.errors->push_back(text);
}

// DownloadList.csv and the ledger name the firmware in Windows-1252: a name they cannot hold is
// said once, before any device is touched, and not again for each device.
void WarnOfUnloggableName(std::FILE* err, const std::string& firmware) {
  DownloadRecord record;
  record.firmwarePath = firmware;
  bool replaced = false;
  const std::string logged = LoggedFileName(record, &replaced);
  if (!replaced) return;
  PrintMessage(err,
               "warning: the firmware file's name has characters without a Windows-1252 "
               "form: DownloadList.csv and the ledger name it '" +
                   Cp1252ToUtf8(logged) + "'");
}

int ExitStatusOf(const ConsoleOptions& console, const RunResult& result) {
  switch (result.outcome) {
    case RunOutcome::Succeeded:
      return result.logLineMissing || result.uniqueIdMissing ? kExitLogLineMissing : kExitOk;
    case RunOutcome::Aborted:
      return kExitAborted;
    default:
      PrintFailureReason(console, result.failureReason);
      return kExitFailed;
  }
}

}  // namespace

int ProgramFirmware(DeviceBackend& backend, DeviceBus& bus, const std::string& infosFolder,
                    const FirmwareFile& firmwareFile, const ConsoleOptions& console,
                    const std::function<void(RunControl*)>& serving, const ProgramChoices& choices,
                    ProgramReport* report) {
  StdfuLibrary& dfu = backend.Dfu();
  Clock& clock = backend.GetClock();
  Discovery found = Enumerate(dfu, bus, clock);
  if (report != nullptr) {
    report->device = RecordOf(found);
    report->usbSerialNumber = UsbSerialNumberOf(dfu, found);
  }
  const FirmwareImage& image = *firmwareFile.image;
  const FirmwareDescription firmware = DescribeFirmwareImage(image);
  if (const std::optional<StartRefusal> refusal =
          CheckProgramStart(found.deviceCount, firmware.state)) {
    Refuse(console, StartRefusalText(*refusal));
    if (found.deviceCount > 1) {
      ConsoleLines(console).PrintLine(
          console.err,
          "kestrune: choose the device with --device, or program every one with --all");
    }
    return found.deviceCount != 1 ? kExitNoDevice : kExitRefused;
  }
  // The run plans again from what it reads; this refuses an image that cannot fit the part
  // before the run starts, as a refusal rather than a failed run. A device without data (it
  // could not be opened) is left to the run, which fails with its own message.
  if (found.memoryMap) {
    const FlashPlanResult plan =
        MakeFlashPlan(image.size, found.memoryMap.get(), found.flashSize.value_or(0));
    if (const auto* refused = std::get_if<PlanRefused>(&plan)) {
      Refuse(console, RefusalText(*refused));
      return kExitRefused;
    }
  }
  JobInputs inputs;
  inputs.firmwarePath = firmwareFile.path;
  inputs.firmware = firmwareFile.image;
  inputs.hardwareId = found.hardwareId.value_or("");
  inputs.device = DeviceOf(found);
  inputs.deviceKind = firmware.deviceKind;
  inputs.firmwareVersion = firmware.firmwareVersion;
  inputs.firmwareDate = firmware.firmwareDate;
  inputs.infosFolder = infosFolder;
  inputs.unprotect = choices.unprotect;
  inputs.leave = choices.leave;
  inputs.skipUnchanged = choices.skipUnchanged;
  inputs.dryRun = choices.dryRun;
  inputs.recorder = choices.recorder;

  RunControl control;
  // Only the removal of the device being programmed counts.
  bus.SetListener(
      [&control, path = inputs.device.devicePath](DeviceEvent event, const std::string& removed) {
        if (event == DeviceEvent::Removal && SameDevicePath(removed, path)) {
          control.m_deviceRemoved = 1;
        }
      });
  ConsoleRun run(console, inputs.device, control, [&dfu, &bus, &clock] {
    Discovery again = Enumerate(dfu, bus, clock);
    return DeviceOf(again);
  });
  if (serving) serving(&control);
  // The run goes on this thread; Ctrl-C raises its stop flag from the handler.
  std::optional<InterruptCatcher> interrupts;
  if (console.takesInterrupts) interrupts.emplace(&control.m_abortRequested);
  const auto start = std::chrono::steady_clock::now();
  PlanPrinter plan(console, run);
  RunTimeline timeline(choices.dryRun ? static_cast<RunEvents&>(plan) : run);
  ProgrammingJob(timeline, control, dfu, clock, inputs);
  if (serving) serving(nullptr);
  bus.SetListener({});
  if (choices.dryRun) return plan.ExitStatus();
  if (report != nullptr) report->run = timeline.Times();
  if (console.progressBar || console.progressQuarters) {
    ConsoleLines(console).PrintLine(
        console.out,
        "total time " +
            ElapsedText(
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count()));
  }
  return ExitStatusOf(console, run.Result());
}

Json JsonProgramRun(int status, const std::vector<std::string>& errors,
                    const ProgramReport& report) {
  Json run = {{"outcome", OutcomeName(status)}, {"exitStatus", status}};
  run["device"] =
      report.device ? JsonDevice(*report.device, report.usbSerialNumber) : Json(nullptr);
  run["run"] = report.run ? JsonRun(*report.run) : Json(nullptr);
  run["errors"] = JsonErrors(errors);
  return run;
}

const char* OutcomeName(int status) {
  switch (status) {
    case kExitOk:
      return "succeeded";
    case kExitLogLineMissing:
      return "logLineMissing";
    case kExitAborted:
      return "aborted";
    case kExitRefused:
      return "refused";
    case kExitNoDevice:
      return "noDevice";
    default:
      return "failed";
  }
}

namespace {

// One device's run as its own document: the fields of a run of --all beside the document's own.
Json JsonProgram(const std::string& firmware, bool dryRun, int status,
                 const std::vector<std::string>& errors, const ProgramReport& report) {
  Json document = JsonDocument("program", status, errors);
  document["firmware"] = firmware;
  document["dryRun"] = dryRun;
  document.update(JsonProgramRun(status, errors, report));
  return document;
}

}  // namespace

int RunProgram(const Invocation& invocation) {
  const std::string& firmware = invocation.args[0];
  const bool json = invocation.options.json;
  const bool dryRun = invocation.Has("--dry-run");
  // These messages are the system's text: they may name the file as it was given.
  const auto fail = [&](int status, const std::string& error) {
    if (json) {
      PrintJson(invocation.out,
                JsonProgram(firmware, dryRun, status, {ToProgramText(error).text}, {}));
    }
    PrintMessage(invocation.err, error);
    return status;
  };
  if (invocation.Has("--all") && invocation.options.device) {
    std::fputs("kestrune: --all and --device exclude each other\nTry 'kestrune --help'.\n",
               invocation.err);
    return kExitUsage;
  }
  if (invocation.Has("--all") &&
      (invocation.Has("--unprotect") || invocation.Has("--leave") || invocation.Has("--dry-run"))) {
    std::fputs(
        "kestrune: --unprotect, --leave and --dry-run work on one device, not with --all\nTry "
        "'kestrune --help'.\n",
        invocation.err);
    return kExitUsage;
  }
  if (const auto problem = CheckReadable("firmware file", firmware)) {
    return fail(kExitRefused, *problem);
  }
  // Every check that needs no device comes before the first request to one.
  if (const auto problem =
          CheckFirmwareSize(firmware, kSmallestProgrammableImage, kLargestProgrammableImage)) {
    return fail(kExitRefused, *problem);
  }
  WarnOfUnloggableName(invocation.err, firmware);
  const std::string infosFolder = invocation.options.InfosFolder();
  if (const auto problem = PrepareInfosFolder(infosFolder, invocation.err)) {
    return fail(kExitRefused, *problem);
  }
  // A ledger that cannot be used is said here; the runs are then programmed and logged as without
  // one.
  ConsoleQuestions ledgerNotices(ConsoleOptionsFor(invocation.err, invocation.err));
  const ConsoleLedger ledger =
      OpenConsoleLedger(infosFolder, invocation.Value("--ledger"), ledgerNotices);
  if (!dryRun) GreetConsoleLedger(ledger, ledgerNotices);
  std::unique_ptr<DeviceBackend> backend = OpenConsoleBackend(invocation.options, invocation.err);
  if (!backend) return fail(kExitRefused, "no device backend");
  if (invocation.Has("--all")) {
    return ProgramAll(*backend, infosFolder, ReadFirmwareFile(firmware), invocation.out,
                      invocation.err, json, invocation.Has("--skip-unchanged"),
                      ledger.recorder.get());
  }
  const DeviceChoice choice = ChooseDevice(*backend, invocation.options.device);
  if (!choice.device) return fail(kExitNoDevice, choice.error);

  // With --json the status lines go to stderr: stdout carries the JSON object alone.
  std::vector<std::string> errors;
  ConsoleOptions console =
      ConsoleOptionsFor(json ? invocation.err : invocation.out, invocation.err);
  // A bar on a terminal; a file or a pipe gets a line per quarter instead of redrawn bars.
  console.progressBar = !json && IsTerminal(invocation.out);
  console.progressQuarters = !json && !console.progressBar;
  console.columns = TerminalColumns(invocation.out);
  console.errors = &errors;
  const ProgramChoices choices{invocation.Has("--unprotect"), invocation.Has("--leave"),
                               invocation.Has("--skip-unchanged"), dryRun, ledger.recorder.get()};
  ProgramReport report;
  const int status = ProgramFirmware(*backend, choice.device->Bus(), infosFolder,
                                     ReadFirmwareFile(firmware), console, {}, choices, &report);
  if (json) PrintJson(invocation.out, JsonProgram(firmware, dryRun, status, errors, report));
  return status;
}

}  // namespace kestrune::cli
