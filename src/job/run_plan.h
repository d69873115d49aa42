#pragma once
// What a run will do, decided once the device is open and before anything on it changes: what
// becomes of the option bytes, and what each planned sector gets. The run executes this plan, and
// a dry run stops after making it, so a preview and the run cannot disagree.

#include <cstdint>
#include <variant>
#include <vector>

#include "dfu/dfu_connection.h"
#include "dfu/dfu_session.h"
#include "job/flash_plan.h"
#include "job/run_events.h"
#include "job/sector_actions.h"

namespace kestrune {

enum class OptionOutlook {
  Kept,           // already as required
  Rewritten,      // written anew; the device resets
  Unprotect,      // read protection removed, which erases the whole chip; the device resets
  ReadProtected,  // the device refuses the read for its protection: the run stops there
};

struct RunPlan {
  OptionOutlook options = OptionOutlook::Kept;
  FlashPlan flash;
  std::vector<SectorAction> actions;  // one per sector of flash.erases
  std::vector<ImageRange> writes;     // what is written and read back
};

struct RunPlanChoices {
  bool unprotect = false;      // a read-protected device is unprotected
  bool skipUnchanged = false;  // each sector is read first to spare what needs no work
};

enum class PlanStop {
  OptionsUnreadable,  // the option bytes could not be read (and not for a protection)
  NoConfiguration,    // the flash alternate could not be selected for the read
  Aborted,            // the stop request came
};

using RunPlanResult = std::variant<RunPlan, PlanStop>;

// Every sector of `flash` erased and written: the plan of a run that spares nothing.
RunPlan PlainRunPlan(const FlashPlan& flash, OptionOutlook options);

// Reads the option bytes over `connection` (open), and with `skipUnchanged` the planned sectors
// of the flash alternate (with a status text on `events`), to decide. Writes nothing. `session`
// should count no progress: these reads are not the run's work.
RunPlanResult PlanRun(DfuSession& session, DfuConnection& connection, RunEvents& events,
                      const FlashPlan& flash, const std::uint8_t* image, std::uint32_t flashBytes,
                      RunPlanChoices choices);

}  // namespace kestrune
