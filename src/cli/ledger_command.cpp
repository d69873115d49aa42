// `kestrune ledger`: what the identity ledger holds, a device found in it by unique ID, serial
// number or MAC address, and how much of each range of a range file is used.

#include <algorithm>
#include <ctime>

#include "cli/cli.h"
#include "cli/console_text.h"
#include "cli/json_output.h"
#include "ledger/ledger_config.h"
#include "ledger/ledger_lines.h"
#include "ledger/ledger_report.h"
#include "ledger/open_ledger.h"
#include "ledger/run_queue.h"
#include "ledger/shown_location.h"
#include "ledger/station_choice.h"
#include "platform/platform.h"
#include "serials/range_files.h"
#include "support/format_time.h"

namespace kestrune::cli {
namespace {

// Local time as "YYYY-MM-DD HH:MM:SS", or "?" when the seconds cannot be turned into a calendar
// date.
std::string TimeText(std::int64_t seconds) {
  std::tm fields{};
  char text[32] = "?";
  if (LocalCalendar(seconds, fields))
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &fields);
  return text;
}

// One row of the identity table, laid out under the header that PrintContents prints: the serial
// left-aligned in 8 columns, and the state padded to 9 (resize cuts a longer name).
std::string EntryLine(const LedgerEntry& entry) {
  const LedgerIdentity& id = entry.identity;
  // 16 bytes hold any int with its sign, so snprintf never cuts the serial.
  char serial[16];
  std::snprintf(serial, sizeof serial, "%-8d", id.serial);
  std::string state = StateName(entry.state);
  state.resize(9, ' ');
  return std::string(serial) + "  " + FormatMac(id.macA) + "  " + FormatMac(id.macB) + "  " +
         state + "  " + TimeText(entry.time) + "  " + entry.station + "  " + id.uniqueId + "\n";
}

// The verdict is added only for a run that was not verified; a reason is added after a colon
// whenever there is one.
std::string RunText(const RunRecord& run) {
  std::string text = TimeText(run.time) + "  " + run.station + "  " + run.uniqueId + "  " +
                     run.firmwareFile + "  " + run.deviceType + "  " + run.version + "  " +
                     run.firmwareDate;
  if (run.verdict != RunVerdict::Verified) text += "  " + std::string(VerdictName(run.verdict));
  if (!run.reason.empty()) text += ": " + run.reason;
  return text + "\n";
}

Json JsonEntry(const LedgerEntry& entry) {
  const LedgerIdentity& id = entry.identity;
  return {{"serialNumber", id.serial},
          {"macA", FormatMac(id.macA)},
          {"macB", FormatMac(id.macB)},
          {"uniqueId", JsonText(id.uniqueId)},
          {"state", StateName(entry.state)},
          {"station", JsonText(entry.station)},
          {"time", entry.time}};
}

// Overloads the header's JsonRun for the ledger's RunRecord. Every text field goes through
// JsonText; the SHA-256 goes in as it is.
Json JsonRun(const RunRecord& run) {
  return {{"recordId", JsonText(run.recordId)},     {"time", run.time},
          {"station", JsonText(run.station)},       {"uniqueId", JsonText(run.uniqueId)},
          {"firmware", JsonText(run.firmwareFile)}, {"deviceType", JsonText(run.deviceType)},
          {"version", JsonText(run.version)},       {"firmwareDate", JsonText(run.firmwareDate)},
          {"firmwareSha256", run.firmwareSha256},   {"toolVersion", JsonText(run.toolVersion)},
          {"result", VerdictName(run.verdict)},     {"reason", JsonText(run.reason)}};
}

Json JsonEntries(const std::vector<LedgerEntry>& entries) {
  Json array = Json::array();
  for (const LedgerEntry& entry : entries) array.push_back(JsonEntry(entry));
  return array;
}

Json JsonRuns(const std::vector<RunRecord>& runs) {
  Json array = Json::array();
  for (const RunRecord& run : runs) array.push_back(JsonRun(run));
  return array;
}

// Used for the whole ledger and for the part that Find picked; identities and runs are always
// arrays, even when empty.
Json JsonContents(const std::vector<LedgerEntry>& entries, const std::vector<RunRecord>& runs,
                  int status = kExitOk, const std::vector<std::string>& errors = {}) {
  Json document = JsonDocument("ledger", status, errors);
  document["identities"] = JsonEntries(entries);
  document["runs"] = JsonRuns(runs);
  return document;
}

// Lists verified runs first; a second list of the runs not verified follows only when there are
// any.
void PrintContents(std::FILE* out, const std::vector<LedgerEntry>& entries,
                   const std::vector<RunRecord>& runs) {
  PrintConsoleText(
      out,
      "serial    MAC A              MAC B              state      time                 "
      "station  unique ID\n");
  for (const LedgerEntry& entry : entries) PrintConsoleText(out, EntryLine(entry));
  const auto verified = [](const RunRecord& run) { return run.verdict == RunVerdict::Verified; };
  const auto count = std::count_if(runs.begin(), runs.end(), verified);
  PrintConsoleText(out, "\nverified runs: " + std::to_string(count) + "\n");
  for (const RunRecord& run : runs) {
    if (verified(run)) PrintConsoleText(out, RunText(run));
  }
  // count_if gives a signed count, hence the cast before comparing with size().
  if (count == static_cast<std::ptrdiff_t>(runs.size())) return;
  PrintConsoleText(out, "\nruns not verified: " + std::to_string(runs.size() - count) + "\n");
  for (const RunRecord& run : runs) {
    if (!verified(run)) PrintConsoleText(out, RunText(run));
  }
}

// Takes the entries that FindEntries returns, then every run whose unique ID matches one of them.
// Each run is taken once, in ledger order.
int Find(const Invocation& invocation, const LedgerContents& contents, const std::string& key) {
  const std::vector<LedgerEntry> entries = FindEntries(contents, key);
  std::vector<RunRecord> runs;
  for (const RunRecord& run : contents.runs) {
    for (const LedgerEntry& entry : entries) {
      if (run.uniqueId == entry.identity.uniqueId) {
        runs.push_back(run);
        break;
      }
    }
  }
  const std::string error = "nothing in the ledger matches '" + key + "'";
  // No match gives kExitFailed. The JSON document still comes out with the error, plain text
  // prints nothing on `out`, and the message goes to `err` in both cases.
  const int status = entries.empty() ? kExitFailed : kExitOk;
  if (invocation.options.json) {
    PrintJson(invocation.out, JsonContents(entries, runs, status,
                                           entries.empty() ? std::vector<std::string>{error}
                                                           : std::vector<std::string>{}));
  } else if (!entries.empty()) {
    PrintContents(invocation.out, entries, runs);
  }
  if (entries.empty()) PrintConsoleText(invocation.err, "kestrune: " + error + "\n");
  return status;
}

int Check(const Invocation& invocation, const LedgerContents& contents, std::string rangeFile) {
  // An empty value stands for MacList.cfg in the Infos folder.
  if (rangeFile.empty()) rangeFile = invocation.options.InfosFolder() + "/MacList.cfg";
  RecordArray ranges;
  const MacRangeLoad load = LoadMacRanges(rangeFile, ranges);
  // Warnings from the load are shown but do not stop the check; only a file with no range at all
  // does, with kExitRefused.
  for (const OperatorMessage& warning : load.warnings) {
    PrintConsoleText(invocation.err, warning.caption + ": " + warning.text + "\n");
  }
  if (ranges.Count() == 0) {
    PrintMessage(invocation.err, rangeFile + " holds no range");
    return kExitRefused;
  }
  Json array = Json::array();
  for (const RangeUsage& usage : CheckRanges(ranges, contents)) {
    const MacRange& r = usage.range;
    if (invocation.options.json) {
      array.push_back({{"line", r.line},
                       {"firstMac", FormatMac(r.firstMac)},
                       {"count", r.count},
                       {"firstSerialNumber", r.firstSerial},
                       {"written", usage.written},
                       {"failed", usage.failed},
                       {"unconfirmed", JsonEntries(usage.unconfirmed)},
                       {"free", usage.free}});
      continue;
    }
    PrintConsoleText(
        invocation.out,
        "RANGE " + FormatMac(r.firstMac) + " " + std::to_string(r.count) + " " +
            std::to_string(r.firstSerial) + " (line " + std::to_string(r.line) +
            "): " + std::to_string(usage.written) + " written, " + std::to_string(usage.failed) +
            " failed, " + std::to_string(usage.unconfirmed.size()) +
            " reserved but never confirmed, " + std::to_string(usage.free) + " free\n");
    for (const LedgerEntry& entry : usage.unconfirmed)
      PrintConsoleText(invocation.out, "  " + EntryLine(entry));
  }
  if (invocation.options.json) {
    Json document = JsonDocument("ledger", kExitOk);
    document["ranges"] = array;
    PrintJson(invocation.out, document);
  }
  return kExitOk;
}

// A new ledger at `where`, never over anything that is there: the stations then name it, and its
// ID, in their Ledger.cfg.
int Create(const Invocation& invocation, const std::string& where) {
  // The schema named in this station's Ledger.cfg is handed to CreateLedger for the new ledger.
  const LedgerConfig config =
      LoadLedgerConfig(invocation.options.InfosFolder() + "/" + kLedgerConfigName);
  std::string ledgerId;
  std::string error;
  const LedgerStatus status = CreateLedger(where, {config.schema, {}}, ledgerId, error);
  // Conflict is a refusal (kExitRefused); any other failure is kExitFailed.
  const int exit = status == LedgerStatus::Ok         ? kExitOk
                   : status == LedgerStatus::Conflict ? kExitRefused
                                                      : kExitFailed;
  const std::string shown = ShownLocation(where);
  if (exit != kExitOk) {
    // Only what ShownLocation and WithoutLedgerPassword give of `where` and of the error is
    // printed or put into JSON.
    error = "no ledger made at " + shown + ": " + WithoutLedgerPassword(error, where);
    PrintConsoleText(invocation.err, "kestrune: " + error + "\n");
  }
  if (invocation.options.json) {
    Json document = JsonDocument(
        "ledger", exit,
        exit == kExitOk ? std::vector<std::string>{} : std::vector<std::string>{error});
    document["location"] = JsonText(shown);
    // The new ID appears only on success; on failure it is null and "error" holds the reason.
    document["ledgerId"] = exit == kExitOk ? Json(ledgerId) : Json(nullptr);
    PrintJson(invocation.out, document);
  } else if (exit == kExitOk) {
    // Prints the line that each station's Ledger.cfg needs, with the new ID.
    PrintConsoleText(invocation.out, "made the ledger " + shown + "\nledger ID: " + ledgerId +
                                         "\nLedger.cfg of each station: LEDGER_ID " + ledgerId +
                                         "\n");
  }
  return exit;
}

}  // namespace

// The forms are tried in this order: --create first, before any ledger is chosen, then --find,
// then --check, else the whole contents. A later form given together with an earlier one is
// ignored.
int RunLedger(const Invocation& invocation) {
  if (invocation.Has("--create")) {
    return Create(invocation, invocation.commandOptions.at("--create"));
  }
  const LedgerChoice choice =
      ChooseLedger(invocation.options.InfosFolder(), invocation.Value("--ledger"));
  for (const OperatorMessage& warning : choice.warnings) {
    PrintConsoleText(invocation.err, warning.caption + ": " + warning.text + "\n");
  }
  if (!choice.usable) {
    PrintConsoleText(invocation.err,
                     "kestrune: Ledger.cfg does not say clearly where the ledger is\n");
    return kExitRefused;
  }
  // Without a line's ledger, the station's own, once an assignment made it.
  const std::string where = choice.where.value_or(choice.localPath);
  // A station's own ledger that does not exist yet is not made here; without a line's ledger this
  // is a refusal.
  if (!choice.where && GetPathKind(where.c_str()) == kPathMissing) {
    PrintConsoleText(invocation.err,
                     "kestrune: no ledger: give --ledger, KESTRUNE_LEDGER or Infos/Ledger.cfg "
                     "(this station has no ledger of its own yet)\n");
    return kExitRefused;
  }
  std::string error;
  // Failing to open the ledger is kExitRefused; failing to read an opened one is kExitFailed.
  const std::unique_ptr<Ledger> ledger = OpenLedger(where, error, choice.opening);
  if (!ledger) {
    PrintConsoleText(invocation.err, "kestrune: " + error + "\n");
    return kExitRefused;
  }
  // Each contact sends what this station's queue holds for a line's ledger.
  if (choice.where) SendQueuedRuns(*ledger, choice.queuePath, ShownLocation(where));
  LedgerContents contents;
  if (ledger->Read(contents) != LedgerStatus::Ok) {
    PrintConsoleText(invocation.err, "kestrune: the ledger " + ShownLocation(where) +
                                         " cannot be reached: " +
                                         WithoutLedgerPassword(ledger->LastError(), where) + "\n");
    return kExitFailed;
  }
  if (invocation.Has("--find"))
    return Find(invocation, contents, invocation.commandOptions.at("--find"));
  if (invocation.Has("--check"))
    return Check(invocation, contents, invocation.commandOptions.at("--check"));
  if (invocation.options.json) {
    PrintJson(invocation.out, JsonContents(contents.identities, contents.runs));
  } else {
    PrintContents(invocation.out, contents.identities, contents.runs);
  }
  return kExitOk;
}

}  // namespace kestrune::cli
