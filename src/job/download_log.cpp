#include "job/download_log.h"

#include <algorithm>

#include "platform/locked_file.h"
#include "platform/platform.h"
#include "platform/system_text.h"
#include "support/bounded_text.h"

namespace kestrune {
namespace {

// How long a record waits for another process (or another run of this one) that is appending.
constexpr std::uint32_t kLockWaitMs = 10000;

// How much of the file's end is read to find a torn last line: far more than a record.
constexpr std::size_t kTornLineLimit = 65536;

// A quoted field's text: a line break inside it would split the record, and a double quote is
// doubled so that a CSV reader gets the text back.
std::string Quoted(const std::string& text) {
  std::string field;
  for (char c : text) {
    if (c == '\r' || c == '\n') c = ' ';
    if (c == '"') field += '"';
    field += c;
  }
  return field;
}

std::string RecordLine(const DownloadRecord& record, std::int32_t time, CalendarConversion local) {
  char stamp[kFormatTimeCapacity];
  FormatTime(stamp, time, time_flags::kIsoLocal, local);
  return std::string(stamp) + ";\"" + Quoted(record.hardwareId) + "\";\"" +
         Quoted(LoggedFileName(record)) + "\";\"" + Quoted(record.deviceKind) + "\";\"" +
         Quoted(record.firmwareVersion) + " from " + Quoted(record.firmwareDate) + "\";\n";
}

}  // namespace

std::string LoggedFileName(const DownloadRecord& record, bool* replaced) {
  std::int32_t nameLength = 0;
  const char* name = FileNamePart(static_cast<std::int32_t>(record.firmwarePath.size()),
                                  record.firmwarePath.c_str(), &nameLength);
  ProgramText logged = ToProgramText(std::string_view(name, static_cast<std::size_t>(nameLength)));
  if (replaced != nullptr) *replaced = logged.replaced;
  return std::move(logged.text);
}

std::string DownloadLogPath(const std::string& folder) {
  std::string path = folder;
  if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
  return path + kDownloadLogName;
}

std::optional<std::string> AppendDownloadLog(const std::string& folder,
                                             const DownloadRecord& record, std::int32_t time,
                                             CalendarConversion local) {
  // Runs on several devices, and other processes (another program on the same folder), may end
  // together: the file's lock makes one append at a time, so that each record stays one line and
  // only the first writes the header.
  CreateDirectoryPath(folder.c_str());
  LockedFile file(DownloadLogPath(folder), LockedFile::Access::Exclusive, kLockWaitMs);
  std::string tail;
  if (!file.IsOpen() || !file.ReadLast(tail, kTornLineLimit)) return std::nullopt;
  std::string text;
  if (tail.empty()) {
    text = "<Zeit>;<Hardware-ID>;<Dateiname>;<Geräteart>;<Version+Datum>;\n";
  } else if (tail.back() != '\n') {
    // A line torn off when a writer died: ended first, so that this record is a line of its own,
    // and a quoted field it left open is closed, so that a CSV reader does not run on into it.
    const std::size_t lineStart = tail.rfind('\n') + 1;
    if (std::count(tail.begin() + static_cast<std::ptrdiff_t>(lineStart), tail.end(), '"') % 2) {
      text = "\"";
    }
    text += "\n";
  }
  const std::string line = RecordLine(record, time, local);
  text += line;
  // Written through to the disk before the run is told that its record is there.
  if (!file.Append(text)) return std::nullopt;
  return line.substr(0, line.size() - 1);
}

}  // namespace kestrune
