/*
 * Converts ledger records to and from their one-line text form. Writing goes through Field for
 * each text field and Join for the line; reading goes through Split and then checks the field
 * count and each number, MAC and name. Run records are shared by the run and queued lines through
 * RunFields and RunOfFields. Queued lines carry three fields before the run, so they are read from
 * field 3 on.
 */
#include "ledger/ledger_lines.h"

#include <algorithm>
#include <vector>

#include "device/device_identity.h"
#include "serials/config_tokens.h"
#include "serials/identity_assignment.h"
#include "support/whole_number.h"

namespace kestrune {
namespace {

// Line breaks become blanks before the check, so they never force quotes. A field holding ; or "
// is quoted, with each quote doubled: say"x is written as "say""x".
std::string Field(std::string_view text) {
  std::string field;
  bool quoted = false;
  for (char c : text) {
    if (c == '\r' || c == '\n') c = ' ';
    if (c == ';' || c == '"') quoted = true;
    if (c == '"') field += '"';
    field += c;
  }
  return quoted ? '"' + field + '"' : field;
}

constexpr std::string_view kHeaderStart = "# Kestrune identity ledger ";

std::string Join(const std::vector<std::string>& fields) {
  std::string line;
  for (const std::string& field : fields) {
    if (!line.empty()) line += ';';
    line += field;
  }
  return line + '\n';
}

// Starts with one empty field, so an empty line gives one empty field. A quote may open anywhere
// in a field, and a doubled quote inside quotes gives one quote: a;"b;c" splits into a and b;c. A
// quote never closed runs to the line's end.
std::vector<std::string> Split(std::string_view line) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c != '"') {
        fields.back() += c;
      } else if (i + 1 < line.size() && line[i + 1] == '"') {
        fields.back() += '"';
        ++i;
      } else {
        quoted = false;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ';') {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

template <typename Number>
bool ParseNumber(const std::string& text, Number& value) {
  const std::optional<Number> parsed = ParseWholeNumber<Number>(text);
  // On failure `value` keeps what it held.
  if (parsed) value = *parsed;
  return parsed.has_value();
}

std::vector<std::string> RunFields(const RunRecord& run) {
  return {Field(run.recordId),    std::to_string(run.time), Field(run.station),
          Field(run.uniqueId),    Field(run.firmwareFile),  Field(run.deviceType),
          Field(run.version),     Field(run.firmwareDate),  Field(run.firmwareSha256),
          Field(run.toolVersion), VerdictName(run.verdict), Field(run.reason)};
}

// Older versions wrote the first eight, of verified runs only.
constexpr std::size_t kOlderRunFields = 8;
constexpr std::size_t kRunFields = 12;

// The fields of a run record from `f[first]` on.
bool RunOfFields(const std::vector<std::string>& f, std::size_t first, RunRecord& run) {
  // std::min keeps the count at zero when `first` lies past the end; only 8 or 12 fields pass, so
  // every index below stays in range.
  const std::size_t count = f.size() - std::min(first, f.size());
  if (count != kOlderRunFields && count != kRunFields) return false;
  RunRecord read;
  // A run needs a non-empty record ID and a whole-number time.
  if (f[first].empty() || !ParseNumber(f[first + 1], read.time)) return false;
  read.recordId = f[first];
  read.station = f[first + 2];
  read.uniqueId = f[first + 3];
  read.firmwareFile = f[first + 4];
  read.deviceType = f[first + 5];
  read.version = f[first + 6];
  read.firmwareDate = f[first + 7];
  // An older 8-field record leaves the SHA-256, tool version, verdict and reason at RunRecord's
  // defaults.
  if (count == kRunFields) {
    const std::optional<RunVerdict> verdict = VerdictFromName(f[first + 10]);
    if (!verdict) return false;
    read.firmwareSha256 = f[first + 8];
    read.toolVersion = f[first + 9];
    read.verdict = *verdict;
    read.reason = f[first + 11];
  }
  // `run` changes only when the whole record was read.
  run = std::move(read);
  return true;
}

}  // namespace

std::string FormatMac(std::uint64_t mac) {
  return MacText(MacBytes(mac));
}

std::optional<std::uint64_t> ParseMac(std::string_view text) {
  const std::string digits = MacDigits(text);
  // Exactly twelve hexadecimal digits are required, so the value always fits in 48 bits.
  if (digits.size() != 12 ||
      digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(ParseInt64(digits, 16));
}

std::string IdentityLine(const LedgerEntry& entry) {
  const LedgerIdentity& id = entry.identity;
  return Join({"identity", std::to_string(id.serial), FormatMac(id.macA), FormatMac(id.macB),
               Field(id.uniqueId), StateName(entry.state), Field(entry.station),
               std::to_string(entry.time)});
}

std::string LedgerFileHeader(const std::string& ledgerId) {
  // The first line ends with the ledger's ID, which LedgerIdOfHeader reads back; the two comment
  // lines list the fields.
  return std::string(kHeaderStart) + ledgerId +
         "\n"
         "# identity;serial;MAC A;MAC B;unique ID;state;station;time\n"
         "# run;record ID;time;station;unique ID;firmware;device type;version;firmware date;"
         "firmware SHA-256;tool version;result;reason\n";
}

std::optional<std::string> LedgerIdOfHeader(std::string_view firstLine) {
  if (!firstLine.starts_with(kHeaderStart)) return std::nullopt;
  const std::string_view id = firstLine.substr(kHeaderStart.size());
  // The whole rest of the line is the ID: "# Kestrune identity ledger abc" gives abc, while an
  // empty rest, or one holding a blank or tab, is not a header.
  if (id.empty() || id.find_first_of(" \t") != std::string_view::npos) return std::nullopt;
  return std::string(id);
}

std::string RunLine(const RunRecord& run) {
  std::vector<std::string> fields = RunFields(run);
  // The tag makes 13 fields, which ParseRunLine reads from field 1.
  fields.insert(fields.begin(), "run");
  return Join(fields);
}

std::string QueuedRunLine(const QueuedRun& queued) {
  std::vector<std::string> fields = RunFields(queued.run);
  // Three fields before the run's 12, which is why ParseQueuedRunLine reads the run from field 3.
  fields.insert(fields.begin(), {"queued", Field(queued.ledgerId), Field(queued.location)});
  return Join(fields);
}

std::string AfterTornLine(std::string_view existing, std::string lines) {
  // If the file ends in a torn line such as "identity;12", a line feed is put in first. An empty
  // file, or one ending in a line feed, gets `lines` unchanged.
  if (!existing.empty() && existing.back() != '\n') lines.insert(lines.begin(), '\n');
  return lines;
}

bool ParseIdentityLine(std::string_view line, LedgerEntry& entry) {
  const std::vector<std::string> f = Split(line);
  // Exactly eight fields, the first one being the "identity" tag.
  if (f.size() != 8 || f[0] != "identity") return false;
  const auto macA = ParseMac(f[2]);
  const auto macB = ParseMac(f[3]);
  const auto state = StateFromName(f[5]);
  if (!ParseNumber(f[1], entry.identity.serial) || !macA || !macB || !state ||
      !ParseNumber(f[7], entry.time)) {
    return false;
  }
  entry.identity.macA = *macA;
  entry.identity.macB = *macB;
  entry.identity.uniqueId = f[4];
  entry.state = *state;
  entry.station = f[6];
  return true;
}

bool ParseRunLine(std::string_view line, RunRecord& run) {
  const std::vector<std::string> f = Split(line);
  // RunOfFields checks the count: 9 fields for an older record, 13 for a full one.
  return !f.empty() && f[0] == "run" && RunOfFields(f, 1, run);
}

bool ParseQueuedRunLine(std::string_view line, QueuedRun& queued) {
  const std::vector<std::string> f = Split(line);
  if (f.empty() || f[0] != "queued" || !RunOfFields(f, 3, queued.run)) return false;
  // The ledger ID and location are written only after the run was read.
  queued.ledgerId = f[1];
  queued.location = f[2];
  return true;
}

}  // namespace kestrune
