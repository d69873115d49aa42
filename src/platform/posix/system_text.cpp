#include "platform/system_text.h"

#include "support/cp1252.h"

namespace kestrune {

ProgramText ToProgramText(std::string_view text) {
  // Text that is not UTF-8 is taken as Windows-1252 already: a Windows-1252 text with letters
  // beyond ASCII is hardly ever well-formed UTF-8 as well.
  if (!IsUtf8(text)) return {std::string(text), false};
  ProgramText converted;
  converted.text = Utf8ToCp1252(text, &converted.replaced);
  return converted;
}

}  // namespace kestrune
