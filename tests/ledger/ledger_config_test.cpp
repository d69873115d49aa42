#include "ledger/ledger_config.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "ledger/ledger_uri.h"
#include "ledger/shown_location.h"
#include "testkit/temp_folder.h"

namespace kestrune {
namespace {

const std::string kWhereWarning = "Falscher Ort in ./Infos/Ledger.cfg bei Zeile ";
const std::string kSecondWarning = "Zweiter Ort in ./Infos/Ledger.cfg bei Zeile ";
const std::string kStationWarning = "Falscher Stationsname in ./Infos/Ledger.cfg bei Zeile ";

// Absolute paths of the platform; a relative one would name another file at every station.
#ifdef _WIN32
#define KESTRUNE_SHARE "\\\\srv\\line"
#else
#define KESTRUNE_SHARE "/mnt/line"
#endif

TEST(LedgerConfig, ReadsTheLocationAndStationAndWarnsOfBadLines) {
  const std::string kRelativeWarning = "Relativer Ort in ./Infos/Ledger.cfg bei Zeile ";
  const struct {
    const char* text;
    const char* where;
    const char* station;
    bool usable;
    std::vector<std::string> warnings;
  } cases[] = {
      {"# line 3\r\nLEDGER " KESTRUNE_SHARE "/ledger.csv\r\nSTATION Platz-2\r\n",
       KESTRUNE_SHARE "/ledger.csv",
       "Platz-2",
       true,
       {}},
      {"LEDGER \"" KESTRUNE_SHARE " share/ledger.csv\" trailing words\nSTATION \"Platz 7\"",
       KESTRUNE_SHARE " share/ledger.csv",
       "Platz 7",
       true,
       {}},
      {"LEDGER postgresql://kestrune@db.line/ledger?sslmode=require\n",
       "postgresql://kestrune@db.line/ledger?sslmode=require",
       "",
       true,
       {}},
      {"ledger /x\nRANGE 00-11-22-33-44-55 10 1\n\n; comment\n", "", "", true, {}},
      {"LEDGER\nSTATION x\n", "", "x", false, {kWhereWarning + "1"}},
      {"LEDGER ,/x\n", "", "", false, {kWhereWarning + "1"}},
      {"LEDGER " KESTRUNE_SHARE "/a\nSTATION\nLEDGER " KESTRUNE_SHARE "/b\n",
       KESTRUNE_SHARE "/a",
       "",
       false,
       {kStationWarning + "2", kSecondWarning + "3"}},
      {"STATION a\nLEDGER ledger.csv\n", "", "a", false, {kRelativeWarning + "2"}},
      {"LEDGER ../share/ledger.csv\n", "", "", false, {kRelativeWarning + "1"}},
      {"LEDGER postgresql://db/l\nSCHEMA\n",
       "postgresql://db/l",
       "",
       false,
       {"Falsches Schema in ./Infos/Ledger.cfg bei Zeile 2"}},
      {"LEDGER postgresql://db/l\nLEDGER_ID\n",
       "postgresql://db/l",
       "",
       false,
       {"Falsche Ledger-ID in ./Infos/Ledger.cfg bei Zeile 2"}},
  };
  for (const auto& c : cases) {
    testkit::TempFolder folder;
    const std::string path = folder.File("Ledger.cfg");
    testkit::WriteFileText(path, c.text);
    const LedgerConfig config = LoadLedgerConfig(path);
    SCOPED_TRACE(c.text);
    EXPECT_TRUE(config.present);
    EXPECT_EQ(config.where, c.where);
    EXPECT_EQ(config.station, c.station);
    EXPECT_EQ(config.usable, c.usable);
    std::vector<std::string> texts;
    for (const OperatorMessage& w : config.warnings) {
      EXPECT_EQ(w.caption, "Warnung");
      texts.push_back(w.text);
    }
    EXPECT_EQ(texts, c.warnings);
  }
}

TEST(LedgerConfig, ReadsTheSchemaAndTheExpectedLedgerId) {
  testkit::TempFolder folder;
  const std::string path = folder.File("Ledger.cfg");
  testkit::WriteFileText(path, "LEDGER postgresql://db/l\nSCHEMA \"line 2\"\nLEDGER_ID 0123abcd\n");
  const LedgerConfig config = LoadLedgerConfig(path);
  EXPECT_TRUE(config.usable);
  EXPECT_EQ(config.schema, "line 2");
  EXPECT_EQ(config.ledgerId, "0123abcd");
}

#ifndef _WIN32
// Linux editors write UTF-8, a file copied from a Windows bench holds Windows-1252: both give the
// program's name, and a character it has no byte for is shown as '?' and warned about.
TEST(LedgerConfig, ReadsTheStationNameInUtf8OrWindows1252) {
  const std::string replaced =
      "Der Stationsname in ./Infos/Ledger.cfg bei Zeile 1 enthält Zeichen ohne Windows-1252-Form: "
      "sie werden als ? eingetragen";
  const struct {
    const char* text;
    const char* station;
    std::vector<std::string> warnings;
  } cases[] = {
      {"STATION \"Pr\xc3\xbc"
       "fplatz 3\"\n",
       "Pr\xfc"
       "fplatz 3",
       {}},
      {"STATION \"Pr\xfc"
       "fplatz 3\"\n",
       "Pr\xfc"
       "fplatz 3",
       {}},
      {"STATION \"Platz \xe2\x86\x92 3 \xe2\x82\xac\"\n", "Platz ? 3 \x80", {replaced}},
  };
  for (const auto& c : cases) {
    testkit::TempFolder folder;
    testkit::WriteFileText(folder.File("Ledger.cfg"), c.text);
    const LedgerConfig config = LoadLedgerConfig(folder.File("Ledger.cfg"));
    SCOPED_TRACE(c.text);
    EXPECT_EQ(config.station, c.station);
    std::vector<std::string> texts;
    for (const OperatorMessage& w : config.warnings) texts.push_back(w.text);
    EXPECT_EQ(texts, c.warnings);
  }
}

// A password that every user of the machine may read is warned about, without the password.
TEST(LedgerConfig, WarnsOfAPasswordThatOthersMayRead) {
  const std::string warning =
      "./Infos/Ledger.cfg enthält das Passwort des Ledgers und ist für alle Benutzer lesbar: "
      "chmod o-r Ledger.cfg";
  const struct {
    const char* where;
    mode_t mode;
    bool warned;
  } cases[] = {
      {"postgresql://station:s3cret@db/ledger", 0644, true},
      {"postgres://station:s3cret@db/ledger?sslmode=require", 0604, true},
      {"postgresql://station@db/ledger?sslmode=require&password=s3cret", 0644, true},
      {"postgresql://station:s3cret@db/ledger", 0640, false},
      {"postgresql://station@db:5432/ledger?sslmode=require", 0644, false},
      {"/srv/user:name@host/ledger.csv", 0644, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.where);
    testkit::TempFolder folder;
    const std::string path = folder.File("Ledger.cfg");
    testkit::WriteFileText(path, std::string("LEDGER ") + c.where + "\n");
    ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
    const LedgerConfig config = LoadLedgerConfig(path);
    EXPECT_EQ(config.where, c.where);
    std::vector<std::string> texts;
    for (const OperatorMessage& w : config.warnings) texts.push_back(w.text);
    EXPECT_EQ(texts, c.warned ? std::vector<std::string>{warning} : std::vector<std::string>{});
  }
}
#endif

// What the station shows and logs of a location never holds its password.
TEST(LedgerConfig, ShownLocationsHideThePasswords) {
  const struct {
    const char* where;
    const char* shown;
  } cases[] = {
      {"postgresql://station:s3cret@db.line/ledger?sslmode=require",
       "postgresql://station:***@db.line/ledger?sslmode=require"},
      {"postgres://station:p@ss@db/ledger", "postgres://station:***@db/ledger"},
      {"postgresql://station@db/ledger?password=s3cret&sslmode=require&password=again",
       "postgresql://station@db/ledger?password=***&sslmode=require&password=***"},
      {"postgresql://station@db:5432/ledger?sslmode=require",
       "postgresql://station@db:5432/ledger?sslmode=require"},
      {"/mnt/user:name@share/ledger.csv", "/mnt/user:name@share/ledger.csv"},
  };
  for (const auto& c : cases) EXPECT_EQ(ShownLocation(c.where), c.shown);
}

TEST(LedgerConfig, NoFileMeansNoLedger) {
  testkit::TempFolder folder;
  const LedgerConfig config = LoadLedgerConfig(folder.File("Ledger.cfg"));
  EXPECT_FALSE(config.present);
  EXPECT_EQ(ChooseLedgerLocation(std::nullopt, nullptr, config), std::nullopt);
  EXPECT_EQ(ChooseLedgerLocation(std::string(), "", config), std::nullopt);
}

TEST(LedgerConfig, TheCommandLineGoesBeforeTheEnvironmentBeforeTheFile) {
  LedgerConfig config;
  config.where = KESTRUNE_SHARE "/file.csv";
  EXPECT_EQ(ChooseLedgerLocation("here.csv", "env.csv", config), "here.csv");
  EXPECT_EQ(ChooseLedgerLocation(std::nullopt, "env.csv", config), "env.csv");
  EXPECT_EQ(ChooseLedgerLocation(std::nullopt, "postgresql://h/db", config), "postgresql://h/db");
  EXPECT_EQ(ChooseLedgerLocation(std::nullopt, nullptr, config), KESTRUNE_SHARE "/file.csv");
}

// The schema of a database ledger's tables is named, by the URI or by Ledger.cfg, and never left
// to the server's search path.
TEST(LedgerConfig, ADatabaseLedgerNamesItsSchemaClearly) {
  const struct {
    const char* uri;
    const char* configured;
    const char* schema;  // null: refused
  } cases[] = {
      {"postgresql://s@db/l?options=-csearch_path%3Dledger", "", "ledger"},
      {"postgresql://s@db/l?sslmode=require&options=-c%20search_path%3Dline2,public", "", "line2"},
      {"postgresql://s@db/l?options=-csearch_path%3Dledger", "ledger", "ledger"},
      {"postgresql://s@db/l", "ledger", "ledger"},
      {"postgresql://s@db/l?sslmode=require", "", nullptr},
      {"postgresql://s@db/l?options=-csearch_path%3Dother", "ledger", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.uri);
    std::string schema;
    std::string error;
    EXPECT_EQ(ChooseLedgerSchema(c.uri, c.configured, schema, error), c.schema != nullptr);
    EXPECT_EQ(schema, c.schema != nullptr ? c.schema : "");
    EXPECT_EQ(error.empty(), c.schema != nullptr);
  }
}

}  // namespace
}  // namespace kestrune
