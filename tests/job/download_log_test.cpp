/*
 * Checks AppendDownloadLog, which writes one CSV line per call to DownloadList.csv in the given
 * folder and returns whether it succeeded. The first call creates the folder and writes a header
 * line, and every later call only appends. Each record starts with a time formatted through
 * UtcCalendar and holds quoted fields: the hardware ID, the file-name part of the firmware path,
 * the device kind, and the version joined to the date by " from ". The tests read the file back
 * with the testkit CSV reader to check quoting, lines left torn by an earlier writer, concurrent
 * writers and a folder that cannot be made.
 */
#include "job/download_log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include "testkit/csv_reader.h"
#include "testkit/temp_folder.h"

namespace kestrune {
namespace {

using testkit::CsvFields;
using testkit::CsvLines;
using testkit::ReadFileText;
using testkit::TempFolder;

constexpr std::int32_t kMarch7 = 1615107901;  // 2021-03-07 09:05:01 UTC

// Only the file name of the second field reaches the log, and the last two fields are logged
// together as version and date.
const DownloadRecord kRecord{"0034001A3235510D37333934", "D:\\fw\\x.bin", "KST-4", "V1.02",
                             "07.03.2021"};

TEST(DownloadLog, FirstRunCreatesFolderAndHeaderLaterRunsOnlyAppend) {
  TempFolder temp;
  const std::string folder = temp.File("app/Infos");
  ASSERT_TRUE(AppendDownloadLog(folder, kRecord, kMarch7, UtcCalendar));
  // The trailing slash names the same file, and a header already present is not written again; 60
  // seconds later the time shows as 09:06:01.
  ASSERT_TRUE(AppendDownloadLog(folder + "/", kRecord, kMarch7 + 60, UtcCalendar));
  EXPECT_EQ(ReadFileText(temp.File("app/Infos/DownloadList.csv")),
            "<Zeit>;<Hardware-ID>;<Dateiname>;<Ger\xE4teart>;<Version+Datum>;\n"
            "2021-03-07 09:05:01;\"0034001A3235510D37333934\";\"x.bin\";\"KST-4\";"
            "\"V1.02 from 07.03.2021\";\n"
            "2021-03-07 09:06:01;\"0034001A3235510D37333934\";\"x.bin\";\"KST-4\";"
            "\"V1.02 from 07.03.2021\";\n");
}

TEST(DownloadLog, LogsTheFileNamePartOfThePath) {
  const struct {
    const char* path;
    const char* logged;
  } cases[] = {{"D:\\fw\\x.bin", "x.bin"},
               {"/srv/firmware/app v2.bin", "app v2.bin"},
               {"C:app.bin", "app.bin"},
               {"plain.bin", "plain.bin"}};
  // Each case gets a fresh folder; the match needs the logged name between the field separators
  // before the device kind, so it pins the name's position as well as its text.
  for (const auto& c : cases) {
    TempFolder temp;
    DownloadRecord record = kRecord;
    record.firmwarePath = c.path;
    ASSERT_TRUE(AppendDownloadLog(temp.Path(), record, kMarch7, UtcCalendar));
    const std::string log = ReadFileText(temp.File("DownloadList.csv"));
    EXPECT_NE(log.find(std::string(";\"") + c.logged + "\";\"KST-4\""), std::string::npos)
        << c.path << "\n"
        << log;
  }
}

TEST(DownloadLog, QuotesAreDoubledAndLineBreaksBecomeBlanksSoAReaderGetsTheFieldsBack) {
  TempFolder temp;
  // Each carriage return and each line feed becomes one blank, so "ID\r\n1" is logged as "ID  1";
  // semicolons stay inside the quotes.
  const DownloadRecord record{"ID\r\n1", "C:\\fw\\\"new\" fw;2.bin", "K;\"ind\"", "V\r1", "2021\n"};
  ASSERT_TRUE(AppendDownloadLog(temp.Path(), record, kMarch7, UtcCalendar));
  const std::string log = ReadFileText(temp.File("DownloadList.csv"));
  EXPECT_EQ(log.substr(log.find('\n') + 1),
            "2021-03-07 09:05:01;\"ID  1\";\"\"\"new\"\" fw;2.bin\";\"K;\"\"ind\"\"\";"
            "\"V 1 from 2021 \";\n");
  // The record line ends in ';', so the reader finds a sixth, empty field.
  EXPECT_EQ(CsvFields(CsvLines(log)[1]),
            (std::vector<std::string>{"2021-03-07 09:05:01", "ID  1", "\"new\" fw;2.bin",
                                      "K;\"ind\"", "V 1 from 2021 ", ""}));
}

// A writer that died in the middle of its line (or a hand edit without the last line feed): the
// next record starts a line of its own, and the torn one keeps its text, its open quote closed.
TEST(DownloadLog, ATornLastLineIsEndedBeforeTheNextRecord) {
  TempFolder temp;
  ASSERT_TRUE(AppendDownloadLog(temp.Path(), kRecord, kMarch7, UtcCalendar));
  const std::string path = temp.File("DownloadList.csv");
  const std::string whole = ReadFileText(path);
  // The appended line stops inside an open quote and has no line feed.
  testkit::WriteFileText(path, whole + "2021-03-07 09:05:30;\"00340");
  ASSERT_TRUE(AppendDownloadLog(temp.Path(), kRecord, kMarch7 + 60, UtcCalendar));
  const std::vector<std::string> lines = CsvLines(ReadFileText(path));
  ASSERT_EQ(lines.size(), 4u);
  // The torn line becomes lines[2] with a closing quote added, and the new record gets a line of
  // its own, making four lines.
  EXPECT_EQ(lines[2], "2021-03-07 09:05:30;\"00340\"");
  EXPECT_EQ(CsvFields(lines[3]),
            (std::vector<std::string>{"2021-03-07 09:06:01", "0034001A3235510D37333934", "x.bin",
                                      "KST-4", "V1.02 from 07.03.2021", ""}));
}

#ifndef _WIN32
// Two programs on one Infos folder: every record is one whole line, and one header heads them.
// Records longer than a write of the C library's buffer would interleave without the lock.
TEST(DownloadLog, TwoProcessesAppendingAtOnceKeepEveryLineWhole) {
  TempFolder temp;
  constexpr int kEach = 60;
  std::vector<pid_t> children;
  for (char writer : {'A', 'B'}) {
    // Each child appends 60 records with a 20000-byte ID made of its own letter.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      DownloadRecord record = kRecord;
      record.hardwareId = std::string(20000, writer);
      bool all = true;
      for (int i = 0; i < kEach; ++i) {
        // The append comes before && so that every call runs even after one has failed.
        all = AppendDownloadLog(temp.Path(), record, kMarch7 + i, UtcCalendar) && all;
      }
      // std::_Exit ends the child without running atexit handlers or static destructors, and its
      // exit code tells the parent whether every append succeeded.
      std::_Exit(all ? 0 : 1);
    }
    children.push_back(child);
  }
  for (const pid_t child : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  const std::vector<std::string> lines = CsvLines(ReadFileText(temp.File("DownloadList.csv")));
  // One header and 120 records; a record split or merged by interleaving would change this count
  // or the field checks below.
  ASSERT_EQ(lines.size(), std::size_t{1 + 2 * kEach});
  EXPECT_EQ(lines[0], "<Zeit>;<Hardware-ID>;<Dateiname>;<Ger\xE4teart>;<Version+Datum>;");
  std::map<char, int> records;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::vector<std::string> fields = CsvFields(lines[i]);
    ASSERT_EQ(fields.size(), 6u) << "line " << i;
    const char writer = fields[1].front();
    // A record whose ID holds any letter other than its first took bytes from the other writer.
    EXPECT_EQ(fields[1], std::string(20000, writer)) << "line " << i;
    ++records[writer];
  }
  EXPECT_EQ(records, (std::map<char, int>{{'A', kEach}, {'B', kEach}}));
}
#endif

TEST(DownloadLog, FolderThatCannotBeMadeLosesTheRecordQuietly) {
  TempFolder temp;
  // A plain file stands where the folder has to go, so the folder cannot be created and the call
  // returns false without throwing.
  testkit::WriteFileText(temp.File("blocker"), "a file, not a folder");
  EXPECT_FALSE(AppendDownloadLog(temp.File("blocker/Infos"), kRecord, kMarch7, UtcCalendar));
}

}  // namespace
}  // namespace kestrune
