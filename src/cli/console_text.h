#pragma once
// Text on the console comes partly from outside (firmware headers, file names, device strings):
// control characters in it are shown escaped, so that none can move the cursor, retitle the
// window or recolour what follows. Files and JSON keep the bytes as they are.

#include <cstdio>
#include <string>
#include <string_view>

namespace kestrune::cli {

// UTF-8 text with every control character but line feed and tab written as \xNN (C0 and DEL) or
// \u00NN (C1); everything else, other scripts included, is kept.
std::string EscapeControls(std::string_view utf8);

// Writes program text (Windows-1252) in UTF-8, escaped.
void PrintConsoleText(std::FILE* stream, std::string_view cp1252);

// Writes "kestrune: " and a message of the program in the system's encoding (it may name files),
// escaped.
void PrintMessage(std::FILE* stream, std::string_view message);

}  // namespace kestrune::cli
