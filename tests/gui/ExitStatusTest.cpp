// The status a script gets: 0 for an interactive run; for a run from files, 0 only when every
// module it was to load reports "Program OK" and the settings came back whole. The same rule tells
// k3xx-flash which requested modules never ran, and why.
#include "run/ExitStatus.h"
#include "run/RunDecisions.h"
#include "run/UpgradeSetup.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace
{
// The text and the flag are set apart because the text alone does not decide: "Not restored
// (declined)" comes with ok true and expects status 0, while "Not restored (the snapshot cannot be
// read)" comes with ok false and expects 1.
struct Settings
{
    const char* result; // "" for none: the run had no settings to keep
    bool ok;
};
// Its ok is false, yet "fast mode" and "boards only" use it and expect 0, so a false flag counts
// against a run only when there is a settings result to judge.
const Settings NONE = {"", false};
const Settings WHOLE = {"Restored (615 of 615 echoed)", true};

struct Case
{
    const char* what;
    bool fromFile;
    bool recovery;
    // Set on its own, not derived from the results: "taken but not running" has it true beside
    // NotRunning and still expects 1.
    bool mainLoaded;
    // A module listed here is both selected and given its result. One left out stays unselected,
    // so "boards only" expects 0 although the main firmware was not loaded.
    std::vector<std::pair<int, ModuleResult>> selectedWithResult;
    Settings settings;
    int status;
};
} // namespace

TEST(ExitStatus, FollowsTheResultsOfARunFromFiles)
{
    const Case cases[] = {
        {"interactive run, whatever happened", false, false, false, {{MODULE_MAIN, ModuleResult::ProgramError}}, NONE, 0},
        {"every module loaded", true, false, true, {{MODULE_MAIN, ModuleResult::ProgramOk}, {MODULE_DSP, ModuleResult::ProgramOk}}, WHOLE, 0},
        {"fast mode: no settings to keep", true, false, true, {{MODULE_MAIN, ModuleResult::ProgramOk}}, NONE, 0},
        {"boards only", true, false, false, {{MODULE_DSP, ModuleResult::ProgramOk}, {MODULE_VIDEO, ModuleResult::ProgramOk}}, NONE, 0},
        {"one module failed", true, false, true, {{MODULE_MAIN, ModuleResult::ProgramOk}, {MODULE_DSP, ModuleResult::ChecksumError}}, WHOLE, 1},
        {"a module never loaded", true, false, false, {{MODULE_VIDEO, ModuleResult::None}}, NONE, 1},
        {"no unit found", true, false, false, {{MODULE_DSP, ModuleResult::None}}, NONE, 1},
        {"retrieval cut off", true, false, true, {{MODULE_MAIN, ModuleResult::ProgramOk}},
         {"Incomplete (519 of 615 read, 615 of 615 echoed)", false}, 1},
        {"echoes missing", true, false, true, {{MODULE_MAIN, ModuleResult::ProgramOk}}, {"Restored (600 of 615 echoed)", false}, 1},
        {"recovered, running the image", true, true, true, {{MODULE_MAIN, ModuleResult::ProgramOk}}, NONE, 0},
        {"recovered, snapshot written back", true, true, true, {{MODULE_MAIN, ModuleResult::ProgramOk}},
         {"Restored from settings-K3X1-20261216-101500.txt (615 of 615 echoed)", true}, 0},
        {"recovered, snapshot declined: the user's choice", true, true, true, {{MODULE_MAIN, ModuleResult::ProgramOk}},
         {"Not restored (declined)", true}, 0},
        {"recovered, snapshot unreadable", true, true, true, {{MODULE_MAIN, ModuleResult::ProgramOk}},
         {"Not restored (the snapshot cannot be read)", false}, 1},
        {"recovery failed", true, true, false, {{MODULE_MAIN, ModuleResult::ProgramError}}, NONE, 1},
        {"taken but not running", true, false, true, {{MODULE_MAIN, ModuleResult::NotRunning}}, WHOLE, 1},
        {"recovered, but giving no version or its old one", true, true, true, {{MODULE_MAIN, ModuleResult::NotRunning}},
         NONE, 1},
        {"recovered, but the DSP was not loaded", true, true, true, {{MODULE_MAIN, ModuleResult::ProgramOk}, {MODULE_DSP, ModuleResult::None}}, NONE, 1},
    };
    // Each case starts from a fresh setup, so no selection or result carries over to the next. For
    // "one module failed", main gets ProgramOk and the DSP ChecksumError; with whole settings the
    // single failure still makes the status 1.
    for (const Case& c : cases)
    {
        CUpgradeSetup setup;
        setup.m_options.m_fromFile = c.fromFile;
        setup.m_session.m_recoveryMode = c.recovery;
        setup.m_outcome.m_mainLoaded = c.mainLoaded;
        for (const auto& module : c.selectedWithResult)
        {
            setup.m_plan.m_selected[module.first] = true;
            setup.m_outcome.m_results[module.first] = module.second;
        }
        setup.m_outcome.m_settingsResult = CUserText{c.settings.result, c.settings.result};
        setup.m_outcome.m_settingsOk = c.settings.ok;
        // The statuses in the table are those of a finished run, so this must be set before the
        // first check.
        setup.m_outcome.m_over = true;
        EXPECT_EQ(c.status, RunExitStatus(setup)) << c.what;
        // An interactive run is left out because its status is 0 even with a ProgramError, so
        // there the status says nothing about success.
        if (c.fromFile)
        {
            EXPECT_EQ(c.status == 0, RunSucceeded(setup)) << c.what << ": one rule for both front ends";
        }
        // Only a case that expects 0 can show the change to 1; a failed one would give 1 either
        // way.
        if (c.status == 0 && c.fromFile)
        {
            // The same outcome cut short by the user, or read before the run is over, is no success.
            setup.m_outcome.m_over = false;
            EXPECT_EQ(1, RunExitStatus(setup)) << c.what << ": before the run is over";
            // Put back so that the cancellation alone accounts for the 1 that follows.
            setup.m_outcome.m_over = true;
            setup.m_outcome.m_cancelled = true;
            EXPECT_EQ(1, RunExitStatus(setup)) << c.what << ": cancelled";
            EXPECT_FALSE(RunSucceeded(setup)) << c.what << ": cancelled";
        }
    }
}

TEST(ExitStatus, ARequestedModuleThatNeverRanIsToldWithItsReason)
{
    struct NotLoadedCase
    {
        const char* what;
        bool recovery;
        ModuleResult mainResult;
        bool mainLoaded;
        // Compared as a whole, so the order counts too: the DSP before the video board. The main
        // firmware is not expected even where it failed, since it did run.
        std::vector<std::pair<int, wxString>> expected;
    };
    const NotLoadedCase cases[] = {
        {"recovered through the boot ROM", true, ModuleResult::ProgramOk, true,
         {{MODULE_DSP, "a unit recovered through its boot ROM gets its main firmware only; run again to load the DSP "
                       "board"},
          {MODULE_VIDEO, "a unit recovered through its boot ROM gets its main firmware only; run again to load the "
                         "video board"}}},
        {"main firmware failed", false, ModuleResult::ProgramError, false,
         {{MODULE_DSP, "the main firmware did not load"}, {MODULE_VIDEO, "the main firmware did not load"}}},
        {"ended by the user", false, ModuleResult::ProgramOk, true,
         {{MODULE_DSP, "the run ended before it"}, {MODULE_VIDEO, "the run ended before it"}}},
    };
    for (const NotLoadedCase& c : cases)
    {
        CUpgradeSetup setup;
        setup.m_options.m_fromFile = true;
        setup.m_session.m_recoveryMode = c.recovery;
        setup.m_outcome.m_mainLoaded = c.mainLoaded;
        // All three are selected but only main gets a result below. The two boards keep what a
        // fresh setup holds, which makes them count as never run.
        for (int module : {MODULE_MAIN, MODULE_DSP, MODULE_VIDEO})
            setup.m_plan.m_selected[module] = true;
        setup.m_outcome.m_results[MODULE_MAIN] = c.mainResult;
        // Copied into pairs so that one comparison covers modules, reasons and order.
        std::vector<std::pair<int, wxString>> told;
        for (const ModuleNotLoaded& missing : ModulesNotLoaded(setup))
            told.emplace_back(missing.module, missing.reason);
        EXPECT_EQ(c.expected, told) << c.what;
        EXPECT_FALSE(RunSucceeded(setup)) << c.what;
        // With a result for both boards the list must be empty, even in the case where main keeps
        // its ProgramError: the list names modules that did not run, not those that failed.
        setup.m_outcome.m_results[MODULE_DSP] = ModuleResult::ProgramOk;
        setup.m_outcome.m_results[MODULE_VIDEO] = ModuleResult::ProgramOk;
        EXPECT_TRUE(ModulesNotLoaded(setup).empty()) << c.what << ": every module ran";
    }
}
