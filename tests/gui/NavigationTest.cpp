// Moving through the step list: skipping, the reset below the first step, events of a worker
// arriving in order before its step is left, and the join before the next step.
#include "GuiTestSupport.h"
#include "TestSteps.h"

#include "wizard/gui/SimplePanel.h"
#include "wizard/gui/UpgradeStep.h"
#include "wizard/gui/wxGaugeEx.h"

#include <gtest/gtest.h>

namespace
{
wxArrayString MaskSteps(int count = static_cast<int>(RUN_STEP_COUNT))
{
    wxArrayString names;
    for (int i = 0; i < count; ++i)
        names.push_back(wxString::Format("CMaskStep%d", i));
    return names;
}

int CountPages(wxWindow* dialog)
{
    int pages = 0;
    for (wxWindow* child : dialog->GetChildren())
        if (dynamic_cast<SimplePanel*>(child))
            ++pages;
    return pages;
}

struct NavigationCase
{
    const char* what;
    int start; // -1: the wizard has no step yet
    std::vector<int> skipped;
    StepMove move;
    int expected;
};

StepMove To(int index)
{
    return static_cast<RunStep>(index);
}

void PrintTo(const NavigationCase& c, std::ostream* os)
{
    *os << c.what;
}

class Navigation : public testing::TestWithParam<NavigationCase>
{
protected:
    void SetUp() override { g_record.Reset(); }
};
} // namespace

TEST_P(Navigation, LandsOnTheFirstApplicableStepInTheDirectionOfTravel)
{
    const NavigationCase& c = GetParam();
    WizardFixture wizard(MaskSteps());
    if (c.start >= 0)
        wizard->GoToStep(To(c.start));
    ASSERT_EQ(c.start >= 0, wizard->HasStep());
    if (c.start >= 0)
    {
        ASSERT_EQ(static_cast<RunStep>(c.start), wizard->GetCurrentStep());
    }
    for (int s : c.skipped)
        g_record.skipped[s] = true;
    const int createdBefore = c.expected >= 0 ? g_record.created[c.expected] : 0;

    wizard->GoToStep(c.move);

    EXPECT_EQ(static_cast<RunStep>(c.expected), wizard->GetCurrentStep());
    ASSERT_NE(nullptr, wizard->GetStep());
    EXPECT_EQ(wxString::Format("CMaskStep%d", c.expected), wizard->GetStep()->GetClassInfo()->GetClassName());
    // a fresh object every time, also when the wizard lands where it was
    EXPECT_EQ(createdBefore + 1, g_record.created[c.expected]);
    // the new page took the old one's place
    EXPECT_EQ(1, CountPages(wizard.Get()));
}

INSTANTIATE_TEST_SUITE_P(
    Steps, Navigation,
    testing::Values(
        NavigationCase{"start", -1, {}, To(0), 0},
        NavigationCase{"start_skips_first_two", -1, {0, 1}, To(0), 2},
        NavigationCase{"next_skips_forward", 0, {1, 2}, StepMove::Next(), 3},
        NavigationCase{"previous_skips_backward", 3, {1, 2}, StepMove::Previous(), 0},
        NavigationCase{"previous_below_zero_resets_forward", 2, {0, 1}, StepMove::Previous(), 2},
        NavigationCase{"previous_on_first_step_stays", 0, {}, StepMove::Previous(), 0},
        NavigationCase{"jump_to_current_counts_as_forward", 3, {3}, To(3), 4},
        NavigationCase{"jump_back_skips_backward", 5, {2}, To(2), 1},
        NavigationCase{"jump_back_below_zero_resets_forward", 8, {0, 1, 2}, To(1), 3},
        NavigationCase{"jump_forward_skips_to_last", 6, {7, 8, 9, 10, 11, 12}, To(7), 13},
        NavigationCase{"next_on_last_stays_on_last", 13, {}, StepMove::Next(), 13}),
    [](const testing::TestParamInfo<NavigationCase>& info) { return std::string(info.param.what); });

TEST(Wizard, EnablesPreviousAndNextOncePerStepChangeOnly)
{
    g_record.Reset();
    WizardFixture wizard(MaskSteps());
    wizard->Show();
    wxWindow* next = wxWindow::FindWindowByName("ID_NEXT", wizard.Get());
    wxWindow* previous = wxWindow::FindWindowByName("ID_PREV", wizard.Get());
    ASSERT_NE(nullptr, next);
    ASSERT_NE(nullptr, previous);

    wizard->GoToStep(RunStep::Welcome);
    EXPECT_TRUE(next->IsEnabled());
    EXPECT_TRUE(previous->IsEnabled());

    wizard->GoToStep(StepMove::Next());
    EXPECT_FALSE(next->IsEnabled()); // odd steps keep Next disabled
    EXPECT_TRUE(previous->IsEnabled());
    const int asked = g_record.nextEnabledAsked;
    EXPECT_EQ(2, asked);

    // idle time must not ask again
    for (int i = 0; i < 5; ++i)
    {
        wxTheApp->ProcessIdle();
        wxYield();
    }
    EXPECT_EQ(asked, g_record.nextEnabledAsked);
}

TEST(Wizard, NextButtonGoesToTheStepsNextCode)
{
    g_record.Reset();
    WizardFixture wizard(MaskSteps());
    wizard->GoToStep(RunStep::Welcome);
    g_record.skipped[1] = true;
    wxWindow* next = wxWindow::FindWindowByName("ID_NEXT", wizard.Get());
    wxCommandEvent click(wxEVT_BUTTON, next->GetId());
    click.SetEventObject(next);
    next->GetEventHandler()->ProcessEvent(click);
    EXPECT_EQ(RunStep::Detect, wizard->GetCurrentStep());

    wxWindow* previous = wxWindow::FindWindowByName("ID_PREV", wizard.Get());
    wxCommandEvent back(wxEVT_BUTTON, previous->GetId());
    back.SetEventObject(previous);
    previous->GetEventHandler()->ProcessEvent(back);
    EXPECT_EQ(RunStep::Welcome, wizard->GetCurrentStep());
}

TEST(Wizard, WorkerUpdatesArriveInOrderBeforeItsFinishAndTheWorkerIsJoinedFirst)
{
    g_record.Reset();
    WizardFixture wizard(Names({"CTestOrderStep", "CTestObserverStep"}));
    wizard->GoToStep(RunStep::Welcome);
    ASSERT_TRUE(PumpUntil([&] { return wizard->GetCurrentStep() == RunStep::ComPort; }));

    // what the next step found on the page it replaced
    EXPECT_EQ("block 49", g_record.observerSawMessage);
    EXPECT_EQ(2, g_record.observerSawSegment);
    EXPECT_EQ(750, g_record.observerSawGauge);
    EXPECT_TRUE(g_record.observerSawRamp);
    // the worker went on after Finish; the wizard waited for it before creating the next step
    EXPECT_TRUE(g_record.observerSawEntryEnded);
}

TEST(Wizard, DropsTheQueuedUpdatesOfAStepItHasLeft)
{
    g_record.Reset();
    WizardFixture wizard(Names({"CTestFinishEarlyStep", "CMaskStep1", "CMaskStep2", "CMaskStep3"}));
    wizard->GoToStep(RunStep::Welcome);
    // the worker has queued a text update and Finish(3), not yet handled
    const auto end = wxGetLocalTimeMillis() + 5000;
    while (!g_record.workerEnded && wxGetLocalTimeMillis() < end)
        wxMilliSleep(2);
    ASSERT_TRUE(g_record.workerEnded);

    wizard->GoToStep(StepMove::Next()); // the user was quicker
    ASSERT_EQ(RunStep::ComPort, wizard->GetCurrentStep());
    PumpUntil([] { return false; }, 100);
    EXPECT_EQ(RunStep::ComPort, wizard->GetCurrentStep());
}
