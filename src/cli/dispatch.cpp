/*
 * Turns the command line into one command run. ParseCommandLine checks the words against kOptions.
 * RunCommandLine then answers --help and --version, checks the command name, checks that every
 * option given is one the command takes, and checks the count of plain arguments. Only then does
 * it fill an Invocation and call the command's run function. The help texts are built from the
 * same kOptions and kCommands tables: an option shows in the general help once it is in kOptions,
 * and a command accepts it once its name is in that command's list or among the common four. Main
 * wraps all of this and turns output that could not be written into a failure status.
 */
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

#include "cli/cli.h"
#include "cli/command_line.h"
#include "cli/console_text.h"

#ifndef KESTRUNE_VERSION
#error "KESTRUNE_VERSION comes from the project version in CMakeLists.txt"
#endif

namespace kestrune::cli {
namespace {

// Options every command takes, then the ones only some commands take.
const OptionSpec kOptions[] = {
    {"--help", "-h", nullptr, false, "show this help and exit"},
    {"--version", "-V", nullptr, false, "show the version and exit"},
    {"--simulate", nullptr, "FILE", true,
     "work on the simulated bench: its default device, or the devices described in FILE"},
    {"--infos", nullptr, "DIR", false,
     "folder of MacList.cfg, NextSerial.cfg and DownloadList.csv"},
    {"--device", nullptr, "PATH|SERIAL", false,
     "the device to work on, by its path or USB serial number (see list)"},
    {"--json", nullptr, nullptr, false, "print the result as JSON on stdout"},
    {"--all", nullptr, nullptr, false, "program every attached device at once"},
    {"--unprotect", nullptr, nullptr, false,
     "remove the read protection of a device that refuses every read: this erases the whole "
     "chip"},
    {"--leave", nullptr, nullptr, false,
     "after a verified run, start the new firmware (the device leaves its boot loader)"},
    {"--skip-unchanged", nullptr, nullptr, false,
     "read each sector first: one that already holds the image is neither erased nor written, "
     "a blank one is written without an erase"},
    {"--dry-run", nullptr, nullptr, false,
     "show what the run would do to the option bytes and to each sector, and the bytes to "
     "write, and change nothing on the device"},
    {"--serial", nullptr, "N", false,
     "serial number 0 .. 16777215 (default: the one in NextSerial.cfg)"},
    {"--yes", nullptr, nullptr, false,
     "confirm the assignment without asking; without --replace it refuses to replace an "
     "identity the device holds"},
    {"--replace", nullptr, nullptr, false,
     "replace an identity the device already holds (uses up one more of its 15 OTP blocks) "
     "without asking"},
    {"--outside-ranges", nullptr, nullptr, false,
     "allow a serial number outside every range of MacList.cfg (its MAC addresses continue the "
     "first range's); without it, --yes refuses such a number"},
    {"--ledger", nullptr, "WHERE", false,
     "the identity ledger of a line of stations: a file or a postgresql:// URI (default: "
     "KESTRUNE_LEDGER, then Infos/Ledger.cfg)"},
    {"--find", nullptr, "KEY", false, "ledger: the device with this unique ID, serial or MAC"},
    {"--create", nullptr, "WHERE", false,
     "ledger: make a new, empty ledger at WHERE (a file, or a postgresql:// URI naming its "
     "schema); the one way a shared ledger is made"},
    {"--check", nullptr, "FILE", true,
     "ledger: how much of each range of FILE (default: MacList.cfg) is used, failed, reserved "
     "but never confirmed, and free"},
};
// The first four entries of kOptions (--help, --version, --simulate, --infos) are the ones
// OptionsOf gives every command, so moving an option into or out of that head changes which
// commands accept it.
constexpr std::size_t kOptionsOfEveryCommand = 4;

// One row of kCommands: the texts its help shows, the option names it takes beyond the common
// four, and the function that runs it.
struct Command {
  const char* name;
  const char* argument;  // the one plain argument ("FILE"), or null
  const char* summary;
  std::vector<std::string_view> options;  // beyond the ones every command takes
  // Called only after RunCommandLine has checked the options and the count of plain arguments; its
  // return value becomes the exit status that Main passes on.
  int (*run)(const Invocation&);
};

// Every name in a command's option list must be a long name in kOptions, because Option() looks it
// up with no fallback; each name listed here is one. The rows print in this order in the general
// help.
const Command kCommands[] = {
    {"describe", "FILE", "show the \"Firmware-Infos\" of a firmware file", {"--json"}, RunDescribe},
    {"info",
     nullptr,
     "show the attached device as \"Geräte-Infos\" does",
     {"--device", "--json"},
     RunInfo},
    {"list",
     nullptr,
     "list every attached DFU device: path, USB serial number, flash, identity",
     {"--json"},
     RunList},
    {"program",
     "FILE",
     "program FILE into the device, read it back, and log the verified run",
     {"--device", "--all", "--unprotect", "--leave", "--skip-unchanged", "--dry-run", "--ledger",
      "--json"},
     RunProgram},
    {"set-identity",
     nullptr,
     "give the device a serial number and MAC addresses (\"MAC setzen\")",
     {"--device", "--serial", "--yes", "--replace", "--outside-ranges", "--ledger", "--json"},
     RunSetIdentity},
    {"ledger",
     nullptr,
     "show the identity ledger of a line of stations (docs/ledger.md)",
     {"--ledger", "--find", "--check", "--create", "--json"},
     RunLedger},
};

// Printed after the general help and after each command's help.
const char kExitStatuses[] =
    "exit status:\n"
    "  0  success\n"
    "  1  the run failed, a device could not be opened, or the output could not be\n"
    "     written (describe: the file is not valid firmware)\n"
    "  2  the command line is wrong\n"
    "  3  stopped by Ctrl-C\n"
    "  4  program: programmed and verified, but its line in DownloadList.csv is missing\n"
    "     or lacks the device's unique ID (the device did not give it)\n"
    "  5  refused before the device was touched: a file or the Infos folder unusable,\n"
    "     a check or a question refused\n"
    "  6  no device attached, several attached without --device (program: or --all),\n"
    "     or --device names none or several\n";

// Shown only in the general help, between the option list and the exit statuses.
const char kEnvironment[] =
    "environment:\n"
    "  KESTRUNE_SIMULATE      without --simulate: 1 the default simulated device, a file name\n"
    "                         a simulator file; unset, empty or 0 the machine's USB\n"
    "  KESTRUNE_SIM_REQUESTS  a file where the simulated devices count their requests at the end\n"
    "  XDG_DATA_HOME          (Linux) holds kestrune/Infos unless --infos or a portable install\n"
    "  XDG_STATE_HOME         (Linux) holds kestrune/simulator, the simulated devices' memory\n";

// Looks an option up by its long name. The name must be one of kOptions, since the result of
// find_if is dereferenced without a check against the end; only names from kCommands reach it.
const OptionSpec& Option(std::string_view name) {
  return *std::find_if(std::begin(kOptions), std::end(kOptions),
                       [name](const OptionSpec& option) { return name == option.name; });
}

// Usage form of an option: the short name first when there is one, then the value as "[=FILE]"
// when it may be left out or as " N" when it is required, e.g. "-h, --help", "--simulate[=FILE]",
// "--serial N".
std::string OptionUsage(const OptionSpec& option) {
  std::string text = option.shortName ? std::string(option.shortName) + ", " : std::string();
  text += option.name;
  if (option.value != nullptr) {
    text += option.valueOptional ? "[=" + std::string(option.value) + "]"
                                 : " " + std::string(option.value);
  }
  return text;
}

// Help text of an option starts at this column; wrapped lines stop at kLineWidth characters,
// counted without the newline.
constexpr std::size_t kHelpColumn = 26;
constexpr std::size_t kLineWidth = 79;

// `words` filled into lines that end before kLineWidth, the later ones indented to kHelpColumn.
std::string Wrapped(std::string line, std::string_view words) {
  // Offset in `line` where the current output line starts, so line.size() - lineStart is that
  // line's length so far.
  std::size_t lineStart = 0;
  while (!words.empty()) {
    const std::size_t blank = words.find(' ');
    const std::string_view word = words.substr(0, blank);
    // Breaks when the blank and the word would pass kLineWidth. E.g. a current line of 70
    // characters and a 9-letter word: 70 + 9 + 1 = 80 > 79, so the word starts a new line indented
    // to column 26. The second test keeps a usage padded to exactly kHelpColumn from breaking
    // before its first word.
    if (line.size() - lineStart + word.size() + 1 > kLineWidth && line.size() > kHelpColumn) {
      line += "\n";
      lineStart = line.size();
      line.append(kHelpColumn, ' ');
    } else if (line.back() != ' ') {
      line += ' ';
    }
    line += word;
    // Words are cut at single blanks; the last word has no blank after it, so npos leaves an empty
    // view and ends the loop.
    words = blank == std::string_view::npos ? std::string_view() : words.substr(blank + 1);
  }
  return line + "\n";
}

std::string OptionLines(const std::vector<const OptionSpec*>& options) {
  std::string text;
  for (const OptionSpec* option : options) {
    std::string usage = "  " + OptionUsage(*option);
    // Pads the usage to the help column, or to two blanks past its end when it is longer, e.g. "
    // -h, --help" (12 characters) becomes 26 wide.
    usage.resize(std::max(usage.size() + 2, kHelpColumn), ' ');
    text += Wrapped(usage, option->help);
  }
  return text;
}

// The common four come first, then the command's own options in the order of its list; a null
// command gets only the common four. RunCommandLine uses the result both for a command's help and
// as the set of options that command accepts.
std::vector<const OptionSpec*> OptionsOf(const Command* command) {
  std::vector<const OptionSpec*> options;
  for (std::size_t k = 0; k < kOptionsOfEveryCommand; ++k) options.push_back(&kOptions[k]);
  if (command != nullptr) {
    for (std::string_view name : command->options) options.push_back(&Option(name));
  }
  return options;
}

// Also quoted in the usage line of an argument error.
std::string CommandUsage(const Command& command) {
  std::string text = std::string("kestrune [OPTIONS] ") + command.name;
  if (command.argument != nullptr) text += std::string(" ") + command.argument;
  return text;
}

// Lists every command and every option of kOptions, not only the common ones; the command column
// is at least 22 characters wide.
std::string GeneralHelp() {
  std::string text = "usage: kestrune [OPTIONS] COMMAND [ARGS]\n\ncommands:\n";
  for (const Command& command : kCommands) {
    std::string usage = std::string("  ") + command.name;
    if (command.argument != nullptr) usage += std::string(" ") + command.argument;
    usage.resize(std::max<std::size_t>(usage.size() + 2, 22), ' ');
    text += usage + command.summary + "\n";
  }
  text += "\noptions (before or after the command; --name=VALUE or --name VALUE):\n";
  std::vector<const OptionSpec*> all;
  for (const OptionSpec& option : kOptions) all.push_back(&option);
  text += OptionLines(all);
  text += "\n'kestrune COMMAND --help' tells which options a command takes.\n\n";
  return text + kEnvironment + "\n" + kExitStatuses;
}

std::string CommandHelp(const Command& command) {
  return "usage: " + CommandUsage(command) + "\n" + command.summary + "\n\noptions:\n" +
         OptionLines(OptionsOf(&command)) + "\n" + kExitStatuses;
}

// The message may quote the operator's own text, which is printed as it came.
int UsageError(std::FILE* err, const std::string& message) {
  PrintMessage(err, message);
  std::fputs("Try 'kestrune --help'.\n", err);
  return kExitUsage;
}

// Exact, case-sensitive match on the name, or null for an unknown one.
const Command* FindCommand(const std::string& name) {
  for (const Command& command : kCommands) {
    if (name == command.name) return &command;
  }
  return nullptr;
}

int RunCommandLine(const std::vector<std::string>& argv, std::FILE* out, std::FILE* err) {
  // A parse error is reported before anything else, even when --help is on the line.
  const ParsedCommandLine parsed = ParseCommandLine(argv, kOptions);
  if (!parsed.error.empty()) return UsageError(err, parsed.error);
  // Whether an option was given anywhere on the line, before or after the command.
  const auto given = [&parsed](std::string_view name) {
    return std::any_of(parsed.options.begin(), parsed.options.end(),
                       [name](const auto& option) { return name == option.first->name; });
  };
  // The first plain argument names the command. An unknown name gives null here, which --help
  // turns into the general help instead of an error.
  const Command* command = parsed.arguments.empty() ? nullptr : FindCommand(parsed.arguments[0]);
  // --help and --version win over every later check, so 'kestrune program --help' works without
  // FILE and with options that program does not take.
  if (given("--help")) {
    PrintConsoleText(out, command != nullptr ? CommandHelp(*command) : GeneralHelp());
    return kExitOk;
  }
  if (given("--version")) {
    std::fputs("kestrune " KESTRUNE_VERSION "\n", out);
    return kExitOk;
  }
  if (parsed.arguments.empty()) return UsageError(err, "no command given");
  if (command == nullptr) return UsageError(err, "unknown command '" + parsed.arguments[0] + "'");

  Invocation invocation;
  invocation.out = out;
  invocation.err = err;
  // Options are matched by address against the entries of kOptions that OptionsOf hands out, so
  // the parser's option pointers must be elements of that same array.
  const std::vector<const OptionSpec*> allowed = OptionsOf(command);
  // A later occurrence of an option replaces an earlier value, both for the options stored in
  // invocation.options and for those in commandOptions.
  for (const auto& [option, value] : parsed.options) {
    if (std::find(allowed.begin(), allowed.end(), option) == allowed.end()) {
      return UsageError(err, std::string("option '") + option->name + "' does not apply to '" +
                                 command->name + "'");
    }
    const std::string_view name = option->name;
    if (name == "--simulate") {
      invocation.options.simulatorFile = value;
    } else if (name == "--infos") {
      invocation.options.infosFolder = value;
    } else if (name == "--device") {
      invocation.options.device = value;
    } else if (name == "--json") {
      invocation.options.json = true;
    } else {
      // Every command-specific option is kept under its long name with the value the parser gave
      // it; the commands read it back by that name.
      invocation.commandOptions[option->name] = value;
    }
  }
  // The command name itself is not part of args.
  invocation.args.assign(parsed.arguments.begin() + 1, parsed.arguments.end());
  const std::size_t wanted = command->argument != nullptr ? 1 : 0;
  // An empty plain argument counts as missing. E.g. 'kestrune describe' gives "describe: missing
  // FILE", and 'kestrune list x' gives "list: unexpected argument 'x'", which names the first
  // extra argument.
  if (invocation.args.size() != wanted || (wanted == 1 && invocation.args[0].empty())) {
    const std::string problem = invocation.args.size() > wanted
                                    ? "unexpected argument '" + invocation.args[wanted] + "'"
                                    : std::string("missing ") + command->argument;
    return UsageError(
        err, std::string(command->name) + ": " + problem + "\nusage: " + CommandUsage(*command));
  }
  return command->run(invocation);
}

}  // namespace

// Flushes `out` after the command, so output lost on a full disk or a closed pipe is caught here
// even though the command itself reported success.
int Main(const std::vector<std::string>& argv, std::FILE* out, std::FILE* err) {
  const int status = RunCommandLine(argv, out, err);
  // Output lost on a full disk or a closed pipe is a failure, not a success.
  errno = 0;
  const bool flushed = std::fflush(out) == 0;
  // ferror also catches an earlier write that failed and set the stream's error flag, even when
  // this flush succeeds.
  if (flushed && std::ferror(out) == 0) return status;
  const int reason = errno;
  std::fprintf(err, "kestrune: the output could not be written%s%s\n", reason != 0 ? ": " : "",
               reason != 0 ? std::strerror(reason) : "");
  // A command that already failed keeps its own status; only a success is turned into kExitFailed.
  return status == kExitOk ? kExitFailed : status;
}

}  // namespace kestrune::cli
