/*
 * Makes text printable on a console by escaping control characters. Program text is converted from
 * Windows-1252 to UTF-8 before escaping; PrintMessage escapes its message as given and adds the
 * program prefix and a line feed.
 */
#include "cli/console_text.h"

#include "support/cp1252.h"

namespace kestrune::cli {
namespace {

void AppendEscape(std::string& out, const char* form, unsigned code) {
  char escape[8];
  std::snprintf(escape, sizeof escape, form, code);
  out += escape;
}

}  // namespace

std::string EscapeControls(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto byte = static_cast<unsigned char>(utf8[i]);
    // At the end of the input next is 0, so a trailing lone 0xC2 is copied unchanged.
    const auto next = i + 1 < utf8.size() ? static_cast<unsigned char>(utf8[i + 1]) : 0u;
    if ((byte < 0x20 && byte != '\n' && byte != '\t') || byte == 0x7F) {
      AppendEscape(out, "\\x%02x", byte);
    } else if (byte == 0xC2 && next >= 0x80 && next < 0xA0) {
      // A C1 control: terminals that take UTF-8 may still act on it (0x9B starts a sequence).
      AppendEscape(out, "\\u%04x", next);
      ++i;
    } else {
      out += static_cast<char>(byte);
    }
  }
  return out;
}

void PrintConsoleText(std::FILE* stream, std::string_view cp1252) {
  std::fputs(EscapeControls(Cp1252ToUtf8(cp1252)).c_str(), stream);
}

void PrintMessage(std::FILE* stream, std::string_view message) {
  std::fputs(("kestrune: " + EscapeControls(message) + "\n").c_str(), stream);
}

}  // namespace kestrune::cli
