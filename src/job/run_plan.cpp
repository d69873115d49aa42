#include "job/run_plan.h"

#include <utility>

#include "dfu/memory_commands.h"
#include "job/required_option_bytes.h"
#include "job/run_text.h"
#include "job/sector_pre_read.h"

namespace kestrune {

RunPlan PlainRunPlan(const FlashPlan& flash, OptionOutlook options) {
  RunPlan plan{options,
               flash,
               std::vector<SectorAction>(flash.erases.size(), SectorAction::EraseAndWrite),
               {}};
  plan.writes = RangesToWrite(plan.flash, plan.actions);
  return plan;
}

RunPlanResult PlanRun(DfuSession& session, DfuConnection& connection, RunEvents& events,
                      const FlashPlan& flash, const std::uint8_t* image, std::uint32_t flashBytes,
                      RunPlanChoices choices) {
  OptionBits bytes{};
  OptionOutlook outlook = OptionOutlook::Kept;
  if (ReadOptionBytes(session, connection.Handle(), &bytes[0], &bytes[1], &bytes[2], &bytes[3])) {
    if (!HasRequiredOptionBytes(bytes, flashBytes)) outlook = OptionOutlook::Rewritten;
  } else if (session.lastErrorStatus == errVENDOR) {
    outlook = choices.unprotect ? OptionOutlook::Unprotect : OptionOutlook::ReadProtected;
  } else {
    return PlanStop::OptionsUnreadable;
  }
  if (session.AbortRequested()) return PlanStop::Aborted;

  RunPlan plan = PlainRunPlan(flash, outlook);
  if (!choices.skipUnchanged || outlook == OptionOutlook::ReadProtected) return plan;
  if (outlook == OptionOutlook::Unprotect) {
    // The chip is blank once the protection is gone; the protected chip itself refuses the reads.
    plan.actions.assign(flash.erases.size(), SectorAction::Write);
  } else {
    // Rewriting the option bytes at read protection 0 leaves the flash as it is: what is read now
    // holds for the run.
    if (!connection.SelectAlternate(flash.alternate)) return PlanStop::NoConfiguration;
    events.Status(RunText("... Lese den Flash ab (%08Xh) ...", flash.startAddress));
    PreReadResult read = PreReadSectors(session, connection.Handle(), flash, image);
    if (read.aborted) return PlanStop::Aborted;
    plan.actions = std::move(read.actions);
  }
  plan.writes = RangesToWrite(plan.flash, plan.actions);
  return plan;
}

}  // namespace kestrune
