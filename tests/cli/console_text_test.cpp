// What the console shows of texts from outside: control characters escaped, every other
// character (the program's Windows-1252 text, other scripts) as it is.

#include <gtest/gtest.h>

#include <string>

#include "cli/console_text.h"
#include "testkit/captured_stream.h"

namespace kestrune::cli {
namespace {

TEST(ConsoleTextTest, EscapesControlCharactersAndKeepsTheRest) {
  const struct {
    std::string utf8;
    std::string shown;
  } cases[] = {
      {"KST\x1b[2J", "KST\\x1b[2J"},
      {"a\rb\bc\x07", "a\\x0db\\x08c\\x07"},
      {std::string("nul\0end", 7), "nul\\x00end"},
      {"del\x7f", "del\\x7f"},
      {"line\n\tnext", "line\n\tnext"},  // a line's end and a tab are layout
      {"csi\xc2\x9b"
       "31m",
       "csi\\u009b31m"},  // C1 controls in UTF-8
      {"Ger\xc3\xa4t \xe2\x82\xac \xe6\x97\xa5", "Ger\xc3\xa4t \xe2\x82\xac \xe6\x97\xa5"},
      {"C:\\Firmware\\fw.bin", "C:\\Firmware\\fw.bin"},  // backslashes stay
      {"cut\xc2", "cut\xc2"},
  };
  for (const auto& c : cases) EXPECT_EQ(EscapeControls(c.utf8), c.shown) << c.shown;
}

TEST(ConsoleTextTest, ProgramTextIsWrittenInUtf8Escaped) {
  testkit::CapturedStream out;
  // ä, the euro sign, and 0x81, which Windows-1252 leaves undefined (a C1 control).
  PrintConsoleText(out.File(), "Ger\xe4t \x80 \x81\x1b[0m\n");
  EXPECT_EQ(out.Text(), "Ger\xc3\xa4t \xe2\x82\xac \\u0081\\x1b[0m\n");
  PrintMessage(out.File(), "no file 'fw\x1b.bin'");
  EXPECT_EQ(out.Text().substr(out.Text().find('\n') + 1), "kestrune: no file 'fw\\x1b.bin'\n");
}

}  // namespace
}  // namespace kestrune::cli
