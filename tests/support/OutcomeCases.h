// Final outcomes of runs as the faults and choices of a run leave them, for the tests that check
// that every front end tells the same from one outcome: the exit status, the wizard's summary
// page, k3xx-flash's line and JSON, the bench's record.
#pragma once

#include "run/UpgradeSetup.h"

#include <functional>
#include <vector>

// Builds finished run states by hand, so the code that reports a run can be tested with no unit
// and no load. Each case pairs a closure, which writes straight into a setup's plan, session,
// options and outcome, with the exit status expected from that state. MakeOutcome wraps the
// closure: it marks the run as one from files, applies the case, then marks it over. The closures
// set just the fields their case needs, so the setup passed in must be fresh; values left by an
// earlier case would leak into the next.
struct OutcomeCase
{
    const char* what;
    std::function<void(CUpgradeSetup&)> make; // the outcome, on a run from files that is over
    int status;                               // the exit status of the run from files
};

namespace outcome_cases
{
// Sets the plan and the outcome together, as they are separate arrays under one module index.
// Selected with a result of None stands for a module that was asked for but never loaded.
inline void Select(CUpgradeSetup& setup, int module, ModuleResult result)
{
    setup.m_plan.m_selected[module] = true;
    setup.m_outcome.m_results[module] = result;
}

// The flag is passed apart from the text and nothing compares them, so a case must keep the two in
// agreement.
inline void Settings(CUpgradeSetup& setup, const char* text, bool ok)
{
    setup.m_outcome.m_settingsResult = CUserText{text, text};
    setup.m_outcome.m_settingsOk = ok;
}
} // namespace outcome_cases

// The closures capture by value because they outlive this call inside the returned vector; a
// reference to WHOLE would dangle.
inline std::vector<OutcomeCase> OutcomeCases()
{
    using namespace outcome_cases;
    const char* const WHOLE = "Restored (615 of 615 read, 615 of 615 echoed)";
    return {
        {"every module in and running, every setting back",
         [=](CUpgradeSetup& s) {
             Select(s, MODULE_MAIN, ModuleResult::ProgramOk);
             s.m_outcome.m_versionsAfter[MODULE_MAIN] = "v1.39";
             Select(s, MODULE_DSP, ModuleResult::ProgramOk);
             s.m_outcome.m_mainLoaded = true;
             Settings(s, WHOLE, true);
         },
         0},
        {"a board that failed",
         [=](CUpgradeSetup& s) {
             Select(s, MODULE_MAIN, ModuleResult::ProgramOk);
             // The one failure here: main and settings are good, so this result alone has to turn
             // the status to 1.
             Select(s, MODULE_DSP, ModuleResult::ChecksumError);
             s.m_outcome.m_mainLoaded = true;
             Settings(s, WHOLE, true);
         },
         1},
        {"a main image taken but not running",
         [=](CUpgradeSetup& s) {
             Select(s, MODULE_MAIN, ModuleResult::NotRunning);
             s.m_outcome.m_versionsAfter[MODULE_MAIN] = "v1.38";
             s.m_outcome.m_mainLoaded = true;
             Settings(s, WHOLE, true);
         },
         1},
        {"a requested board skipped after a failed main load",
         [=](CUpgradeSetup& s) {
             Select(s, MODULE_MAIN, ModuleResult::ProgramError);
             Select(s, MODULE_VIDEO, ModuleResult::None);
         },
         1},
        {"the adapter pulled during the write-back: the journal stays open",
         [=](CUpgradeSetup& s) {
             Select(s, MODULE_MAIN, ModuleResult::ProgramOk);
             s.m_outcome.m_mainLoaded = true;
             // The file name here is repeated in the settings text below; change both together.
             s.m_outcome.m_snapshotPath = "/home/tech/.local/share/k3xx-loader/settings/settings-K3X1-20270103-101500.open.txt";
             Settings(s, "Not restored (364 of 615 echoed): kept in settings-K3X1-20270103-101500.open.txt; the next load of this unit writes them back", false);
         },
         1},
        {"Exit or Ctrl+C during the check after the loads",
         [=](CUpgradeSetup& s) {
             Select(s, MODULE_MAIN, ModuleResult::ProgramOk);
             s.m_outcome.m_mainLoaded = true;
             Settings(s, WHOLE, true);
             // Everything before this succeeded, so the cancellation alone accounts for status 1.
             s.m_outcome.m_cancelled = true;
         },
         1},
        {"recovered through the boot ROM and running its image",
         [=](CUpgradeSetup& s) {
             // No settings result is set in the recovery cases, and this one still expects 0.
             s.m_session.m_recoveryMode = true;
             Select(s, MODULE_MAIN, ModuleResult::ProgramOk);
             s.m_outcome.m_versionsAfter[MODULE_MAIN] = "v1.39";
             s.m_outcome.m_mainLoaded = true;
         },
         0},
        {"recovered, then giving no version",
         [=](CUpgradeSetup& s) {
             s.m_session.m_recoveryMode = true;
             Select(s, MODULE_MAIN, ModuleResult::NotRunning);
             s.m_outcome.m_mainLoaded = true;
         },
         1},
        {"a recovery that did not go in",
         [=](CUpgradeSetup& s) {
             s.m_session.m_recoveryMode = true;
             Select(s, MODULE_MAIN, ModuleResult::LoadError);
         },
         1},
        {"a settings backup, whole",
         [=](CUpgradeSetup& s) {
             // No module is selected, so the status rests on the settings result.
             s.m_options.m_settingsAction = SettingsFileAction::Backup;
             Settings(s, "Saved (615 of 615 reported)", true);
         },
         0},
        {"a settings restore cancelled",
         [=](CUpgradeSetup& s) {
             s.m_options.m_settingsAction = SettingsFileAction::Restore;
             s.m_outcome.m_cancelled = true;
         },
         1},
    };
}

// The case's outcome on a fresh run from files, over.
inline void MakeOutcome(const OutcomeCase& c, CUpgradeSetup& setup)
{
    setup.m_options.m_fromFile = true;
    c.make(setup);
    setup.m_outcome.m_over = true;
}
