#pragma once
// The run's texts are printf formats of at most 255 characters, as the window's hand-over
// buffers hold.

#include <cstdio>
#include <string>

namespace kestrune {

template <typename... Args>
std::string RunText(const char* format, Args... args) {
  char text[256];
  std::snprintf(text, sizeof text, format, args...);
  return text;
}

}  // namespace kestrune
