#pragma once
// Text from outside the program (command-line arguments, file names, the host name, the values of
// configuration files) as the program's Windows-1252 text. Windows hands programs its ANSI code
// page, which is the program's already; elsewhere the system speaks UTF-8, and a file copied
// from a Windows bench may still hold Windows-1252.

#include <string>
#include <string_view>

namespace kestrune {

struct ProgramText {
  std::string text;
  bool replaced = false;  // a character without a Windows-1252 form became '?'
};

ProgramText ToProgramText(std::string_view text);

}  // namespace kestrune
