/*
 * Wraps the text unchanged as a ProgramText whose second member is false.
 */
#include "platform/system_text.h"

namespace kestrune {

ProgramText ToProgramText(std::string_view text) {
  return {std::string(text), false};
}

}  // namespace kestrune
