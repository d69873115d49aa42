#include "cli/program_dry_run.h"

#include <cstdio>

#include "cli/cli.h"
#include "cli/console_lines.h"
#include "job/run_plan.h"

namespace kestrune::cli {
namespace {

const char* ActionText(SectorAction action) {
  switch (action) {
    case SectorAction::Skip:
      return "skip (unchanged)";
    case SectorAction::Write:
      return "write (blank)";
    case SectorAction::EraseAndWrite:
      return "erase and write";
  }
  return "?";
}

const char* OutlookText(OptionOutlook outlook) {
  switch (outlook) {
    case OptionOutlook::Kept:
      return "option bytes  as required, left alone";
    case OptionOutlook::Rewritten:
      return "option bytes  rewritten (read protection 0, no write protection); the device resets";
    case OptionOutlook::Unprotect:
      return "read protection  removed, which erases the whole chip; the device resets";
    case OptionOutlook::ReadProtected:
      break;
  }
  return "";
}

}  // namespace

void PlanPrinter::Planned(const RunPlan& plan) {
  if (plan.options == OptionOutlook::ReadProtected) {
    m_readProtected = true;
    m_shown.Failed(
        "the device is read-protected (level 1): a run would stop before the flash; "
        "--unprotect removes the protection, which erases the whole chip");
    return;
  }
  ConsoleLines lines(m_console);
  lines.PrintLine(m_console.out, OutlookText(plan.options));
  char text[160];
  std::uint32_t erased = 0;
  for (std::size_t i = 0; i < plan.flash.erases.size(); ++i) {
    const PlannedErase& sector = plan.flash.erases[i];
    const SectorAction action = plan.actions[i];
    const std::uint32_t bytes = action == SectorAction::Skip ? 0 : ImageBytesIn(plan.flash, sector);
    erased += action == SectorAction::EraseAndWrite;
    std::snprintf(text, sizeof text, "sector %2u  %08Xh  %4u KiB  %-17s %7u bytes to write",
                  sector.index, sector.address, sector.size / 1024, ActionText(action), bytes);
    lines.PrintLine(m_console.out, text);
  }
  std::uint32_t moved = 0;
  for (const ImageRange& range : plan.writes) moved += range.length;
  std::snprintf(text, sizeof text,
                "erase %u of %u sectors, write and verify %u of %u bytes; the device was not "
                "changed",
                erased, static_cast<unsigned>(plan.flash.erases.size()), moved,
                plan.flash.imageSize);
  lines.PrintLine(m_console.out, text);
}

void PlanPrinter::Finished(const RunResult& result) {
  m_shown.Finished(result);
  switch (result.outcome) {
    case RunOutcome::Planned:
      m_status = m_readProtected ? kExitFailed : kExitOk;
      break;
    case RunOutcome::Aborted:
      m_status = kExitAborted;
      break;
    default:
      m_status = result.failureReason == RunFailureReason::Refused ? kExitRefused : kExitFailed;
      break;
  }
}

}  // namespace kestrune::cli
