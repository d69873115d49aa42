#pragma once
// The download log: one line in Infos/DownloadList.csv for every verified programming run.
// 8-bit text written in binary mode, every line ends with ";" and a single line feed; a header
// line is written when the file is empty.

#include <cstdint>
#include <optional>
#include <string>

#include "support/format_time.h"

namespace kestrune {

// The texts of one record (8-bit text), as they were when the run started.
struct DownloadRecord {
  std::string hardwareId;    // the device's unique-ID text
  std::string firmwarePath;  // as the system names it; only its file-name part is logged
  std::string deviceKind;
  std::string firmwareVersion;
  std::string firmwareDate;
};

inline constexpr const char* kDownloadLogName = "DownloadList.csv";

// The file-name part of the record's firmware path as program text: what the log and the ledger
// name the firmware by. `replaced`, when given, tells whether a character of the name had no
// Windows-1252 form and became '?'.
std::string LoggedFileName(const DownloadRecord& record, bool* replaced = nullptr);

// The path of DownloadList.csv in `folder`.
std::string DownloadLogPath(const std::string& folder);

// Appends the record to DownloadList.csv in `folder` (created with its parents when missing),
// stamped with `time` (seconds since 1970) as local "yyyy-mm-dd hh:mm:ss", under the file's lock
// and flushed to the disk. Texts are written as they are, except that a CR or LF becomes a blank
// so that a record stays one line and a double quote is doubled inside its quoted field; a last
// line without its line feed is ended first (its open quote closed). Returns the line written
// (without its line feed), or nothing when the folder or the file could not be made, locked or
// written: the record is lost, which the caller tells the operator.
std::optional<std::string> AppendDownloadLog(const std::string& folder,
                                             const DownloadRecord& record, std::int32_t time,
                                             CalendarConversion local = LocalCalendar);

}  // namespace kestrune
