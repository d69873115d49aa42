// Every --json document against docs/json.md: each field a document holds is described there with
// its type, and each field described is there, for the main paths and the failing ones alike.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "ledger/file_ledger.h"
#include "testkit/cli_outcome.h"
#include "testkit/firmware_image_builder.h"
#include "testkit/ledger_file.h"
#include "testkit/temp_folder.h"

namespace kestrune::cli {
namespace {

using ParsedJson = nlohmann::json;

// Field name -> the types it may have ("integer", "array of device", ...).
using Section = std::map<std::string, std::vector<std::string>>;

// The tables of docs/json.md by their heading ("info", "device run", "Common fields").
std::map<std::string, Section> ReadDocumentation() {
  // A missing or unreadable file reads as no lines and gives an empty map; Checker::Document then
  // throws on its lookup of "Common fields".
  std::ifstream file(std::filesystem::path(KESTRUNE_SOURCE_DIR) / "docs" / "json.md");
  std::map<std::string, Section> sections;
  std::string line;
  std::string heading;
  // Matches a table row whose first cell is a backticked name: group 1 is the field name, group 2
  // the type cell. Header and separator rows have no backticks and are skipped.
  const std::regex row(R"(^\| `([^`]+)` \| ([^|]+) \|)");
  while (std::getline(file, line)) {
    // "## `info`" becomes the heading "info". Rows before the first heading are filed under the
    // empty heading.
    if (line.starts_with("## ")) {
      heading = line.substr(3);
      std::erase(heading, '`');
      continue;
    }
    std::smatch match;
    if (!std::regex_search(line, match, row)) continue;
    std::vector<std::string> types;
    // The cell keeps its trailing spaces up to the next "|", so they are trimmed before splitting.
    std::string all = match[2].str();
    while (!all.empty() && all.back() == ' ') all.pop_back();
    // Splits on " or ": for "integer or null", " or " is found at 7, which gives "integer"; at
    // becomes 11, the next search fails, and the rest gives "null".
    for (std::size_t at = 0;;) {
      const std::size_t next = all.find(" or ", at);
      types.push_back(all.substr(at, next == std::string::npos ? next : next - at));
      if (next == std::string::npos) break;
      at = next + 4;
    }
    // A second row with the same name under the same heading replaces the first.
    sections[heading][match[1].str()] = types;
  }
  return sections;
}

// Collects every mismatch between a parsed document and the tables as text, rather than stopping
// at the first. This lets one test report all problems at once.
class Checker {
 public:
  explicit Checker(std::map<std::string, Section> sections) : m_sections(std::move(sections)) {}

  // Problems of `document` as the document `name` (the common fields included).
  std::vector<std::string> Document(const ParsedJson& document, const std::string& name) {
    // Problems are reset per call, so each returned list belongs to one document.
    m_problems.clear();
    // Copied, so the section's own rows can be laid over it; a field named in both takes the
    // section's types.
    Section fields = m_sections.at("Common fields");
    if (m_sections.count(name) == 0) {
      m_problems.push_back("docs/json.md has no section '" + name + "'");
      return m_problems;
    }
    for (const auto& [field, types] : m_sections.at(name)) fields[field] = types;
    Object(document, fields, name);
    return m_problems;
  }

 private:
  // Checks both ways: any field not in the table is reported, and any field in the table but
  // absent is reported, even when its types include "null".
  void Object(const ParsedJson& value, const Section& fields, const std::string& where) {
    if (!value.is_object()) {
      m_problems.push_back(where + " is not an object");
      return;
    }
    for (const auto& [field, child] : value.items()) {
      if (fields.count(field) == 0) m_problems.push_back(where + "." + field + " is not described");
    }
    for (const auto& [field, types] : fields) {
      if (!value.contains(field)) {
        m_problems.push_back(where + "." + field + " is missing");
        continue;
      }
      bool matched = false;
      // Any one of the listed types is enough, so "integer or null" accepts both.
      for (const std::string& type : types) matched = matched || Is(value[field], type);
      if (!matched) {
        m_problems.push_back(where + "." + field + " = " + value[field].dump() +
                             " is not of its described type");
      } else if (value[field].is_object() || value[field].is_array()) {
        // Each alternative is tried, but Descend only walks a value that fits that type: an array
        // only for "array of", an object only for a section name.
        for (const std::string& type : types) Descend(value[field], type, where + "." + field);
      }
    }
  }

  // Whether `value` has the JSON type `type`, without looking inside.
  bool Is(const ParsedJson& value, const std::string& type) const {
    // "integer" is tested before "number"; "number" accepts integers as well.
    if (type == "integer") return value.is_number_integer();
    if (type == "number") return value.is_number();
    if (type == "string") return value.is_string();
    if (type == "boolean") return value.is_boolean();
    if (type == "null") return value.is_null();
    // Only the shape is checked here; the elements are checked in Descend.
    if (type.starts_with("array of ")) return value.is_array();
    // Any other type word must be a section heading such as "device", and the value must be an
    // object.
    return value.is_object() && m_sections.count(type) != 0;
  }

  void Descend(const ParsedJson& value, const std::string& type, const std::string& where) {
    if (type.starts_with("array of ") && value.is_array()) {
      // Strips "array of " (9 characters): "array of device" gives "device".
      const std::string element = type.substr(9);
      for (std::size_t k = 0; k < value.size(); ++k) {
        const std::string at = where + "[" + std::to_string(k) + "]";
        if (!Is(value[k], element)) m_problems.push_back(at + " is not " + element);
        Descend(value[k], element, at);
      }
    } else if (value.is_object() && m_sections.count(type) != 0) {
      // Nested objects are checked against their own section only; the common fields apply just to
      // the top level.
      Object(value, m_sections.at(type), where);
    }
  }

  std::map<std::string, Section> m_sections;
  std::vector<std::string> m_problems;
};

class JsonDocuments : public testing::Test {
 protected:
  void SetUp() override {
    // The MAC list and next serial are what set-identity draws from in ValuesAreTypedAndComplete.
    std::filesystem::create_directories(m_folder.File("Infos"));
    testkit::WriteFileText(m_folder.File("Infos/MacList.cfg"),
                           "RANGE 02-4B-53-00-00-00 1000 100000\n");
    testkit::WriteFileText(m_folder.File("Infos/NextSerial.cfg"), "100000\n");
    testkit::WriteFileBytes(m_folder.File("fw.bin"), testkit::BuildFirmwareImage());
    // The second device holds an identity in block 1.
    testkit::WriteFileText(
        m_folder.File("bench.json"),
        R"({"devices": [{"serialNumber": "KST0001", "instance": "dev0", "persist": false,
                         "returnDelayMs": 20},
                        {"serialNumber": "KST0002", "instance": "dev1", "persist": false,
                         "returnDelayMs": 20,
                         "otp": {"1": "AC DE 48 12 34 56 7A 85 00 E1 F5 5E 2A 00 00 80"}}]})");
  }

  // Taken by value so the leading options can be inserted. Every run uses this bench and Infos
  // folder and asks for --json.
  ParsedJson Run(std::vector<std::string> args) {
    args.insert(args.begin(), {"--simulate=" + m_folder.File("bench.json"), "--infos",
                               m_folder.File("Infos"), "--json"});
    const testkit::CliOutcome outcome = testkit::RunKestrune(args);
    // Parsing without exceptions gives a discarded value for output that is not JSON. The test
    // then fails with the output shown, instead of throwing.
    ParsedJson document = ParsedJson::parse(outcome.out, nullptr, false);
    EXPECT_FALSE(document.is_discarded()) << outcome.out << outcome.err;
    // A document without exitStatus is compared as -1.
    EXPECT_EQ(document.value("exitStatus", -1), outcome.status) << outcome.out;
    return document;
  }

  testkit::TempFolder m_folder;
  // Built from docs/json.md once per test.
  Checker m_checker{ReadDocumentation()};
};

TEST_F(JsonDocuments, EveryDocumentHoldsTheFieldsOfDocsJson) {
  const std::string fw = m_folder.File("fw.bin");
  struct Case {
    const char* what;
    std::string section;
    ParsedJson document;
  };
  // Every Run here executes while the list is built, in order, and before Ledger.cfg is written
  // below.
  std::vector<Case> cases = {
      {"describe", "describe", Run({"describe", fw})},
      {"describe, missing", "describe", Run({"describe", m_folder.File("no.bin")})},
      {"list", "list", Run({"list"})},
      {"info, programmed", "info", Run({"info", "--device", "KST0002"})},
      {"info, two devices", "info", Run({"info"})},
      {"info, no such device", "info", Run({"info", "--device", "KST9"})},
      {"program", "program", Run({"program", fw, "--device", "KST0001"})},
      {"program, refused", "program", Run({"program", m_folder.File("no.bin")})},
      {"program --all", "program --all", Run({"program", "--all", fw})},
      {"set-identity", "set-identity",
       Run({"set-identity", "--device", "KST0001", "--serial", "100001", "--yes"})},
      {"set-identity, no device", "set-identity", Run({"set-identity", "--device", "KST9"})},
  };
  // The ledger's documents, of a ledger with an identity and a run.
  testkit::WriteFileText(m_folder.File("Infos/Ledger.cfg"),
                         "LEDGER \"" + m_folder.File("Infos/ledger.csv") + "\"\nSTATION 2\n");
  // The ledger gets one reservation and one run, so its listing, --find and --check have entries
  // to describe.
  testkit::MakeLedgerFile(m_folder.File("Infos/ledger.csv"));
  FileLedger ledger(m_folder.File("Infos/ledger.csv"));
  ASSERT_EQ(ledger.Reserve({1000, 0x020000001000, 0x020000001001, "UID-A"}, "1", 10),
            LedgerStatus::Ok);
  ASSERT_EQ(ledger.AddRuns({{"r1", 13, "1", "UID-A", "fw.bin", "STM32F405", "1.2", "d"}}),
            LedgerStatus::Ok);
  cases.push_back({"ledger", "ledger", Run({"ledger"})});
  cases.push_back({"ledger --find", "ledger", Run({"ledger", "--find", "UID-A"})});
  cases.push_back({"ledger --check", "ledger --check", Run({"ledger", "--check"})});
  // --create is given a path that does not exist yet.
  cases.push_back({"ledger --create", "ledger --create",
                   Run({"ledger", "--create", m_folder.File("Infos/new.csv")})});

  // All problems of a document are joined so one failure shows them together, with the document
  // dumped beside them.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::ostringstream problems;
    for (const std::string& problem : m_checker.Document(c.document, c.section))
      problems << problem << '\n';
    EXPECT_EQ(problems.str(), "") << c.document.dump(2);
  }
}

// The values behind the texts: numbers as numbers, the identity in force, a run's phases and
// its log line.
TEST_F(JsonDocuments, ValuesAreTypedAndComplete) {
  // The expected identity fields come from the block that SetUp places in KST0002's OTP block 1,
  // and so does identityBlock 1.
  const ParsedJson info = Run({"info", "--device", "KST0002"});
  const ParsedJson& device = info["device"];
  EXPECT_EQ(device["vendorId"], 0x0483);
  EXPECT_EQ(device["productId"], 0xDF11);
  EXPECT_EQ(device["flashBytes"], 1024 * 1024);
  EXPECT_EQ(device["usbSerialNumber"], "KST0002");
  EXPECT_EQ(device["identityState"], "programmed");
  EXPECT_EQ(device["serialNumber"], 42);
  EXPECT_EQ(device["macA"], "AC-DE-48-12-34-56");
  EXPECT_EQ(device["macB"], "AC-DE-48-12-34-57");
  EXPECT_EQ(device["assignedAt"], 0x5EF5E100);
  EXPECT_EQ(device["identityBlock"], 1);
  EXPECT_EQ(device["freeOtpBlocks"], 14);

  // No device matches KST9, so the document keeps its device field as null rather than omitting
  // it.
  const ParsedJson none = Run({"info", "--device", "KST9"});
  EXPECT_EQ(none["ok"], false);
  EXPECT_EQ(none["device"], nullptr);
  EXPECT_TRUE(none["error"].is_string());

  const ParsedJson programmed = Run({"program", m_folder.File("fw.bin"), "--device", "KST0001"});
  EXPECT_EQ(programmed["outcome"], "succeeded");
  EXPECT_EQ(programmed["device"]["usbSerialNumber"], "KST0001");
  EXPECT_TRUE(programmed["device"]["uniqueId"].is_string());
  const ParsedJson& run = programmed["run"];
  // Three phases are expected, each with all the image's bytes done; the last one is verifying.
  ASSERT_EQ(run["phases"].size(), 3u);
  const std::int64_t imageBytes = static_cast<std::int64_t>(testkit::BuildFirmwareImage().size());
  for (const ParsedJson& phase : run["phases"]) {
    EXPECT_EQ(phase["totalBytes"], imageBytes);
    EXPECT_EQ(phase["bytesDone"], imageBytes);
  }
  EXPECT_EQ(run["phases"][2]["phase"], "verifying");
  const std::string logLine = run["logLine"];
  // The log line names the device by the unique ID that the same document reports.
  EXPECT_NE(logLine.find(programmed["device"]["uniqueId"].get<std::string>()), std::string::npos);
  EXPECT_NE(logLine.find("fw.bin"), std::string::npos);

  const ParsedJson written =
      Run({"set-identity", "--device", "KST0001", "--serial", "100001", "--yes"});
  EXPECT_EQ(written["ok"], true) << written.dump(2);
  EXPECT_EQ(written["otpBlock"], 1);
  EXPECT_EQ(written["serialNumber"], 100001);
  // The MAC addresses are the ones drawn from the MacList.cfg written in SetUp.
  EXPECT_EQ(written["macA"], "02-4B-53-00-00-02");
  EXPECT_EQ(written["macB"], "02-4B-53-00-00-03");
  EXPECT_TRUE(written["assignedAt"].is_number_integer());
}

}  // namespace
}  // namespace kestrune::cli
