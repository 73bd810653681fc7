// "Module 2 of 3" on the load pages: the modules loaded before the step in this run, the step, and
// the loads after it that apply now.
#include "run/RunSteps.h"
#include "run/UpgradeSetup.h"

#include <gtest/gtest.h>

namespace
{
TEST(LoadPosition, CountsTheLoadsBeforeAndAfterTheStep)
{
    const struct
    {
        const char* what;
        bool selected[3];         // main, DSP, video
        ModuleResult before[3];   // what the loads before the step left
        int videoBoard;
        RunStep step;
        int number;
        int count;
    } cases[] = {
        {"the main load of three", {true, true, true}, {}, VIDEO_H450, RunStep::LoadMain, 1, 3},
        {"the DSP after the main firmware", {true, true, true}, {ModuleResult::ProgramOk}, VIDEO_H450, RunStep::LoadDsp,
         2, 3},
        {"the H450 last", {true, true, true}, {ModuleResult::ProgramOk, ModuleResult::ChecksumError}, VIDEO_H450,
         RunStep::LoadGx40b, 3, 3},
        {"the H400 last", {true, true, true}, {ModuleResult::ProgramOk, ModuleResult::ProgramOk}, VIDEO_H400,
         RunStep::LoadGx40, 3, 3},
        {"the boards alone", {false, true, true}, {}, VIDEO_H400, RunStep::LoadDsp, 1, 2},
        {"the video board alone", {false, false, true}, {}, VIDEO_H450, RunStep::LoadGx40b, 1, 1},
        {"after the main load that changed the build, the boards ticked since",
         {false, true, true}, {ModuleResult::ProgramOk}, VIDEO_H450, RunStep::LoadDsp, 2, 3},
        {"a board that has no loader is not counted", {false, true, true}, {}, VIDEO_H500, RunStep::LoadDsp, 1, 1},
        {"the settings transfer is no module", {true, true, true}, {}, VIDEO_H450, RunStep::SettingsFile, 0, 0},
        {"nor is the check of the versions", {true, true, true}, {}, VIDEO_H450, RunStep::CheckVersions, 0, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        CUpgradeSetup setup;
        for (int module = 0; module < 3; ++module)
        {
            setup.m_plan.m_selected[module] = c.selected[module];
            setup.m_outcome.m_results[module] = c.before[module];
        }
        setup.m_plan.m_target.m_videoBoard = c.videoBoard;
        const LoadPosition position = PositionOfLoad(setup, c.step);
        EXPECT_EQ(c.number, position.number);
        EXPECT_EQ(c.count, position.count);
    }
}
} // namespace
