#include "testkit/program_process.h"

#include <cstdlib>
#include <vector>

#include "testkit/temp_folder.h"

#ifndef _WIN32
#include <sys/wait.h>
#endif

namespace kestrune::testkit {
namespace {

// The build's own path in the system's form (Wine maps / to Z:).
std::string Native(std::string path) {
#ifdef _WIN32
  for (char& c : path) c = c == '/' ? '\\' : c;
  if (path.rfind('\\', 0) == 0) path = "Z:" + path;
#endif
  return path;
}

std::string FileText(const std::string& path) {
  const std::vector<std::uint8_t> bytes = ReadFileBytes(path);
  return {bytes.begin(), bytes.end()};
}

}  // namespace

std::string ShellQuoted(const std::string& path) {
#ifdef _WIN32
  return "\"" + path + "\"";
#else
  return "'" + path + "'";
#endif
}

CliOutcome RunProgramProcess(const std::string& program, const std::string& arguments,
                             const std::string& folder) {
  const std::string out = folder + "/out";
  const std::string err = folder + "/err";
  const std::string command = ShellQuoted(Native(program)) + " " + arguments + " >" +
                              ShellQuoted(out) + " 2>" + ShellQuoted(err);
#ifdef _WIN32
  // cmd /c drops the outer quotes of a line that starts with one.
  const int status = std::system(("\"" + command + "\"").c_str());
#else
  const int raw = std::system(command.c_str());
  const int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
#endif
  return {status, FileText(out), FileText(err)};
}

}  // namespace kestrune::testkit
