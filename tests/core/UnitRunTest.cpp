// The run's sequence without a display: where each move leads, which steps apply, and the order in
// which a driven run passes its steps and asks its host, for the kinds of unit a run meets. The
// unit is already read (the state a detection leaves); without a port every load ends as "Error",
// which is enough to see which loads the run starts and where it stops.
#include "DetectedUnit.h"

#include "loaders/ModuleResults.h"
#include "run/RunSteps.h"
#include "run/UnitRun.h"
#include "run/RunDecisions.h"
#include "run/UpgradeSetup.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace
{
// Steps are compared by name so that a failed check prints a readable step.
std::string Name(RunStep step)
{
    return RunStepName(step);
}

// The walk starts from the target of the move and goes on in the same direction while steps
// refuse. For "previous below the first", Detect is step 2: steps 1 and 0 refuse, there is nothing
// before 0, so the walk turns round and comes forward to 2 again.
TEST(WalkSteps, LandsOnTheFirstStepInTheDirectionOfTravelThatTakesIt)
{
    const struct
    {
        const char* what;
        RunStep from;
        // Either a relative move or, by conversion from a RunStep, a jump to that step.
        StepMove move;
        // The numbers of the steps that turn the walk away; a step not listed takes it.
        std::set<int> refused;
        RunStep expected;
    } cases[] = {
        {"next skips forward", RunStep::Welcome, StepMove::Next(), {1, 2}, RunStep::NotFound},
        {"previous skips backward", RunStep::NotFound, StepMove::Previous(), {1, 2}, RunStep::Welcome},
        {"previous below the first turns forward", RunStep::Detect, StepMove::Previous(), {0, 1}, RunStep::Detect},
        {"a jump to the step itself counts as forward", RunStep::NotFound, RunStep::NotFound, {3}, RunStep::SelectHardware},
        {"a jump back goes on backward", RunStep::SelectVideoOptions, RunStep::Detect, {2}, RunStep::ComPort},
        {"next on the last stays there", RunStep::Finished, StepMove::Next(), {}, RunStep::Finished},
        {"a jump forward past refusing steps reaches the last", RunStep::SelectFirmware, RunStep::LoadMain,
         {7, 8, 9, 10, 11, 12}, RunStep::Finished},
    };
    for (const auto& c : cases)
    {
        std::vector<RunStep> offered;
        RunStep reached = RunStep::Welcome;
        const bool found = WalkSteps(c.from, c.move,
                                     [&](RunStep step) {
                                         offered.push_back(step);
                                         return c.refused.count(static_cast<int>(step)) == 0;
                                     },
                                     reached);
        ASSERT_TRUE(found) << c.what;
        EXPECT_EQ(Name(c.expected), Name(reached)) << c.what;
        // The step reached must be the last one asked: the walk stops at the first that accepts
        // and questions none beyond it. It must also have been asked when the walk stays on
        // Finished.
        EXPECT_EQ(c.expected, offered.back()) << c.what;
    }
    // A list whose last step refuses too: the walk gives up instead of going round for ever.
    RunStep reached = RunStep::Welcome;
    EXPECT_FALSE(WalkSteps(RunStep::Welcome, StepMove::Next(), [](RunStep) { return false; }, reached));
}

// Both loaders need the video module selected, and then the board picks at most one of them: H400
// takes LoadGx40, H420 and H450 take LoadGx40b. H500 and -1 get neither, and an H450 with video
// not selected gets neither as well.
TEST(StepApplies, TheVideoLoadersFollowTheTargetBoard)
{
    const struct
    {
        int board;
        bool selected;
        bool gx40;
        bool gx40b;
    } cases[] = {
        {VIDEO_H400, true, true, false},  {VIDEO_H420, true, false, true}, {VIDEO_H450, true, false, true},
        {VIDEO_H500, true, false, false}, {-1, true, false, false},        {VIDEO_H450, false, false, false},
    };
    for (const auto& c : cases)
    {
        CUpgradeSetup setup;
        setup.m_plan.m_selected[MODULE_VIDEO] = c.selected;
        setup.m_plan.m_target.m_videoBoard = c.board;
        EXPECT_EQ(c.gx40, StepApplies(setup, RunStep::LoadGx40)) << c.board;
        EXPECT_EQ(c.gx40b, StepApplies(setup, RunStep::LoadGx40b)) << c.board;
    }
}

TEST(PassStep, ThePortStepTakesTheCommandLinesPortAndDropsAnOldRedetect)
{
    CUpgradeSetup setup;
    // A flag left from an earlier pass; going through the port step must clear it.
    setup.m_plan.m_redetect = true;
    setup.m_session.m_portName = "/dev/ttyS0";
    PassStep(setup, RunStep::ComPort);
    EXPECT_FALSE(setup.m_plan.m_redetect);
    EXPECT_EQ("/dev/ttyS0", setup.m_session.m_portName) << "no port on the command line: the user's choice stays";
    EXPECT_TRUE(StepApplies(setup, RunStep::ComPort));

    // The same setup goes through the step a second time, so the option has to replace a port name
    // that is already set. With the port fixed this way there is nothing left to ask, and the step
    // no longer applies.
    setup.m_options.m_commandLinePort = "/dev/ttyUSB1";
    PassStep(setup, RunStep::ComPort);
    EXPECT_EQ("/dev/ttyUSB1", setup.m_session.m_portName);
    EXPECT_FALSE(StepApplies(setup, RunStep::ComPort));
}

// Writes down what the run asks and does, in order, and answers as the test says.
class RecordingHost : public CRunHost
{
public:
    // Choices and loads share one list, so a test can check their order against each other and not
    // just their number.
    std::vector<std::string> seen;
    bool refuseHardware = false;
    bool tickOnlyDsp = false;

    void WorkStarted(RunStep step) override { seen.push_back("start " + Name(step)); }
    void WorkEnded(RunStep step) override { seen.push_back("end " + Name(step)); }
    // The proposal is not touched, so accepting means going on with whatever the run passed in.
    // Returning false is the refusal.
    bool ChooseHardware(const CUpgradeSetup&, HardwareChoice&) override
    {
        seen.push_back("choose hardware");
        return !refuseHardware;
    }
    bool ChooseVideoOptions(const CUpgradeSetup&, VideoOptions&) override
    {
        seen.push_back("choose video options");
        return true;
    }
    // Without tickOnlyDsp the run's own preselection of modules stands.
    bool ChooseModules(const CUpgradeSetup&, ModuleFlags& modules) override
    {
        seen.push_back("choose modules");
        if (tickOnlyDsp)
            modules = ModuleFlags{false, true, false, false, false};
        return true;
    }
};

// A unit old enough that the run preselects main, DSP and video by itself. The tests below rely on
// that, since their host ticks nothing.
const ReadUnit OLD_K330_H450{"K330", "K330_GX40B_DAB", "00000100", "v1.20", "v1.04b", "v1.05"};

TEST(DrivenRun, PassesTheChoicesThenTheLoadsOfWhatWasChosen)
{
    CUpgradeSetup setup;
    Detected(setup, OLD_K330_H450);
    CUnitRun run(setup);
    RecordingHost host;
    // The run is driven as if detection had just finished: from Detect with a jump to
    // SelectHardware. It reports Finished even though the load failed, so success has to be read
    // from the setup.
    EXPECT_EQ(RunStep::Finished, run.Drive(host, RunStep::Detect, RunStep::SelectHardware));
    const std::vector<std::string> expected = {"choose hardware", "choose video options", "choose modules",
                                               "start LoadMain", "end LoadMain"};
    EXPECT_EQ(expected, host.seen) << "a main firmware that did not go in ends the run";
    EXPECT_EQ(ModuleResult::LoadError, setup.m_outcome.m_results[MODULE_MAIN]) << "no port: the load could not start";
    EXPECT_FALSE(RunSucceeded(setup));
    // The main firmware is not among these two, as it was tried and has a LoadError of its own.
    EXPECT_EQ(2u, ModulesNotLoaded(setup).size()) << "DSP and video were asked for and never ran";
}

TEST(DrivenRun, ABoardThatFailsLeavesTheNextBoardItsTurn)
{
    CUpgradeSetup setup;
    Detected(setup, OLD_K330_H450);
    // Replaces the version that Detected filled in, so the main firmware counts as up to date and
    // is not preselected. The DSP load is then the first to fail, and unlike a failed main load it
    // does not end the run.
    setup.m_session.m_detected.m_mainVersion = "v9.99";
    CUnitRun run(setup);
    RecordingHost host;
    run.Drive(host, RunStep::Detect, RunStep::SelectHardware);
    // The video load is LoadGx40b because the target board is an H450.
    const std::vector<std::string> expected = {"choose hardware", "choose video options", "choose modules",
                                               "start LoadDsp",   "end LoadDsp",          "start LoadGx40b",
                                               "end LoadGx40b"};
    EXPECT_EQ(expected, host.seen);
    EXPECT_EQ(ModuleResult::LoadError, setup.m_outcome.m_results[MODULE_DSP]);
    EXPECT_EQ(ModuleResult::LoadError, setup.m_outcome.m_results[MODULE_VIDEO]);
}

// A build that changes settles what must be loaded, so the host is not asked for modules and the
// main firmware goes first.
TEST(DrivenRun, AChangedBuildLoadsTheMainFirmwareFirstWithoutAFirmwareChoice)
{
    CUpgradeSetup setup;
    // The unit's word lacks the H450S bit that a K330's H450 must have: the GX40B word changes.
    Detected(setup, ReadUnit{"K330", "K330_GX40B_DAB", "01000000", "v1.39", "v1.05b", "v1.06"});
    CUnitRun run(setup);
    RecordingHost host;
    run.Drive(host, RunStep::Detect, RunStep::SelectHardware);
    ASSERT_FALSE(host.seen.empty());
    EXPECT_EQ(std::count(host.seen.begin(), host.seen.end(), "choose modules"), 0);
    // The failed main load ends the run, so the list closes with "start LoadMain" and "end
    // LoadMain"; the entry before the last is therefore the start.
    EXPECT_EQ("start LoadMain", host.seen[host.seen.size() - 2]);
}

// A refusal takes the run straight to Finished: the later choices are not asked, and every module
// keeps the result None, which tells "not tried" from "failed".
TEST(DrivenRun, AHostThatRefusesAChoiceEndsTheRunWithoutALoad)
{
    CUpgradeSetup setup;
    Detected(setup, OLD_K330_H450);
    CUnitRun run(setup);
    RecordingHost host;
    host.refuseHardware = true;
    EXPECT_EQ(RunStep::Finished, run.Drive(host, RunStep::Detect, RunStep::SelectHardware));
    EXPECT_EQ(std::vector<std::string>{"choose hardware"}, host.seen);
    for (int module = 0; module < MODULE_COUNT; ++module)
        EXPECT_EQ(ModuleResult::None, setup.m_outcome.m_results[module]) << module;
}

// The version v1.20 alone would select the main firmware again. A unit that keeps reporting an old
// version could then be loaded over and over, so m_mainLoaded overrides the comparison.
TEST(DrivenRun, TheMainFirmwareIsNotLoadedTwiceWithoutAUserToSeeIt)
{
    CUpgradeSetup setup;
    Detected(setup, OLD_K330_H450);
    // The redetect path has loaded the main firmware, and the unit still reports an old version.
    setup.m_outcome.m_mainLoaded = true;
    CUnitRun run(setup);
    RecordingHost host;
    run.Drive(host, RunStep::Detect, RunStep::SelectFirmware);
    EXPECT_FALSE(setup.m_plan.m_selected[MODULE_MAIN]);
    EXPECT_EQ(std::count(host.seen.begin(), host.seen.end(), "start LoadMain"), 0);
    // The block covers the main firmware alone; the DSP, still old, stays selected.
    EXPECT_TRUE(setup.m_plan.m_selected[MODULE_DSP]);
}
} // namespace
