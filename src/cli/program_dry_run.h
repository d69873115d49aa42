#pragma once
// `kestrune program --dry-run FILE`: the plan of the run, printed as the run made it (what becomes
// of the option bytes, each sector's action and the bytes to write). The run itself stops once it
// planned, so the device is left as it was; it read the option bytes, and with --skip-unchanged
// the sectors, to decide.

#include "cli/console_options.h"
#include "job/run_events.h"

namespace kestrune::cli {

// Sits between a dry run and the console's view of runs: prints the plan, passes on what the
// console says of a failure, and keeps the run's status lines back (the plan is the output).
class PlanPrinter final : public RunEvents {
 public:
  PlanPrinter(const ConsoleOptions& console, RunEvents& shown)
      : m_console(console), m_shown(shown) {}

  void Status(const std::string&) override {}
  void Planned(const RunPlan& plan) override;
  void PhaseStarted(RunPhase, std::uint32_t) override {}
  void Progress(std::uint32_t) override {}
  void Failed(const std::string& text) override { m_shown.Failed(text); }
  void Aborted() override {}
  void Succeeded() override {}
  void Warning(const std::string& text) override { m_shown.Warning(text); }
  void AwaitingDevice() override { m_shown.AwaitingDevice(); }
  JobDevice CurrentDevice() override { return m_shown.CurrentDevice(); }
  void Finished(const RunResult& result) override;

  // kExitOk when the plan was printed, kExitRefused when it refused the image (with the run's
  // text), kExitAborted on the stop request, kExitFailed when the device could not be opened or
  // its option bytes read, or when it is read-protected and the run would stop there.
  int ExitStatus() const { return m_status; }

 private:
  const ConsoleOptions& m_console;
  RunEvents& m_shown;
  bool m_readProtected = false;
  int m_status = 0;
};

}  // namespace kestrune::cli
