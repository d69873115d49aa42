#pragma once
// DownloadList.csv as a CSV reader sees it: lines, and the fields of a line.

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kestrune::testkit {

// The fields of a line (";" between fields, quoted fields with doubled quotes inside): each record
// line ends with ";", so its last field is empty.
inline std::vector<std::string> CsvFields(const std::string& line) {
  std::vector<std::string> fields(1);
  bool quoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted && c == '"' && i + 1 < line.size() && line[i + 1] == '"') {
      fields.back() += '"';
      ++i;
    } else if (c == '"') {
      quoted = !quoted;
    } else if (c == ';' && !quoted) {
      fields.emplace_back();
    } else {
      fields.back() += c;
    }
  }
  return fields;
}

// The lines of a text that must end with a line feed.
inline std::vector<std::string> CsvLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t begin = 0;
  for (std::size_t end = text.find('\n'); end != std::string::npos;
       begin = end + 1, end = text.find('\n', begin)) {
    lines.push_back(text.substr(begin, end - begin));
  }
  EXPECT_EQ(begin, text.size()) << "the file does not end with a line feed";
  return lines;
}

}  // namespace kestrune::testkit
