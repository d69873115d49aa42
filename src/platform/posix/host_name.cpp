/*
 * Gives the host name as program text; the zeroed buffer and the held-back byte keep it terminated
 * even when gethostname cuts it.
 */
#include <unistd.h>

#include "platform/platform.h"
#include "platform/system_text.h"

namespace kestrune {

std::string GetHostName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return {};
  return ToProgramText(name).text;
}

}  // namespace kestrune
