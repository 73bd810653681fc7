// Leaving the wizard: the confirmation per step, and a close while a worker is still running.
#include "GuiTestSupport.h"
#include "TestSteps.h"

#include "wizard/gui/UpgradeStep.h"

#include <gtest/gtest.h>

namespace
{
const char* const CONFIRM = "Are you sure you want to exit?";
const char* const WARNING = "\n\nExiting during the firmware loading process could leave your unit inoperable.";

wxArrayString MaskSteps()
{
    wxArrayString names;
    for (int i = 0; i < 12; ++i)
        names.push_back(wxString::Format("CMaskStep%d", i));
    return names;
}

class ExitConfirmation : public testing::TestWithParam<int>
{
protected:
    void SetUp() override { g_record.Reset(); }
};
} // namespace

TEST_P(ExitConfirmation, AsksOnDetectionChoiceAndLoadingPagesOnly)
{
    const int index = GetParam();
    const bool asks = index >= 2 && index <= 10;
    const bool warns = index > 6 && index <= 10;

    WizardFixture wizard(MaskSteps(), wxNO);
    wizard->GoToStep(index);
    ASSERT_EQ(index, wizard->GetStepIndex());

    wizard->Close(false);
    if (asks)
    {
        ASSERT_EQ(1u, wizard.m_asked.size());
        EXPECT_EQ(wxString(CONFIRM) + (warns ? WARNING : ""), wizard.m_asked[0].text);
        EXPECT_EQ("Confirm Exit", wizard.m_asked[0].caption);
        EXPECT_TRUE(wizard.m_asked[0].style & wxYES_NO);
        EXPECT_EQ(wizard.Get(), wizard.m_asked[0].parent);
        // No: the wizard stays where it was
        EXPECT_FALSE(wizard.IsClosed());
        EXPECT_EQ(index, wizard->GetStepIndex());

        wizard.m_answer = wxYES;
        wizard->Close(false);
        EXPECT_EQ(2u, wizard.m_asked.size());
    }
    else
    {
        EXPECT_TRUE(wizard.m_asked.empty());
    }
    EXPECT_TRUE(wizard.IsClosed());
}

INSTANTIATE_TEST_SUITE_P(Steps, ExitConfirmation, testing::Range(0, 12));

TEST(ExitConfirmationOther, ForcedCloseAndCloseBeforeTheFirstStepDoNotAsk)
{
    g_record.Reset();
    {
        WizardFixture wizard(MaskSteps(), wxNO);
        wizard->GoToStep(8);
        wizard->Close(true);
        EXPECT_TRUE(wizard.m_asked.empty());
        EXPECT_TRUE(wizard.IsClosed());
    }
    {
        WizardFixture wizard(MaskSteps(), wxNO);
        wizard->Close(false);
        EXPECT_TRUE(wizard.m_asked.empty());
        EXPECT_TRUE(wizard.IsClosed());
    }
}

TEST(ExitConfirmationOther, ExitButtonGoesThroughTheSameQuestion)
{
    g_record.Reset();
    WizardFixture wizard(MaskSteps(), wxNO);
    wizard->GoToStep(4);
    wxWindow* exitButton = wxWindow::FindWindowByName("ID_BUTTON2", wizard.Get());
    ASSERT_NE(nullptr, exitButton);
    wxCommandEvent click(wxEVT_BUTTON, exitButton->GetId());
    click.SetEventObject(exitButton);
    exitButton->GetEventHandler()->ProcessEvent(click);
    ASSERT_EQ(1u, wizard.m_asked.size());
    EXPECT_EQ(CONFIRM, wizard.m_asked[0].text);
    EXPECT_FALSE(wizard.IsClosed());
}

TEST(WorkerQuestion, IsShownByTheGuiThreadAndTheWorkerGetsTheAnswer)
{
    g_record.Reset();
    WizardFixture wizard(Names({"CTestAskStep"}), wxYES);
    wizard->GoToStep(0);
    ASSERT_TRUE(PumpUntil([] { return g_record.workerEnded.load(); }));
    ASSERT_TRUE(PumpUntil([&] { return !wizard.m_asked.empty(); }));

    ASSERT_EQ(1u, wizard.m_asked.size());
    EXPECT_EQ("load %s failed?", wizard.m_asked[0].text);
    EXPECT_EQ("Firmware Load Error - Retry?", wizard.m_asked[0].caption);
    EXPECT_EQ(wxYES_NO | wxCANCEL | wxICON_ERROR, wizard.m_asked[0].style);
    // the step's page is the parent
    wxWindow* page = wxWindow::FindWindowByName("wxID_ANY", wizard.Get());
    EXPECT_EQ(page, wizard.m_asked[0].parent);
    EXPECT_EQ(wxYES, g_record.workerAnswer.load());

    wxWindow* message = wxWindow::FindWindowByName("ID_STATICTEXT2", page);
    ASSERT_NE(nullptr, message);
    EXPECT_TRUE(PumpUntil([&] { return message->GetLabel() == "yes"; }));
}

TEST(CloseWhileWorking, WorkerWaitingForAnAnswerIsReleasedAndJoinedBeforeTheWizardGoes)
{
    g_record.Reset();
    WizardFixture wizard(Names({"CMaskStep0", "CMaskStep1", "CMaskStep2", "CMaskStep3", "CMaskStep4", "CMaskStep5",
                                "CMaskStep6", "CTestBusyStep"}),
                         wxYES);
    wizard->GoToStep(7);
    // the worker's question is queued; the GUI thread does not get to it before the user closes
    const auto end = wxGetLocalTimeMillis() + 5000;
    while (!g_record.workerWaiting && wxGetLocalTimeMillis() < end)
        wxMilliSleep(2);
    wxMilliSleep(20);

    wizard->Close(false);

    ASSERT_EQ(1u, wizard.m_asked.size());
    EXPECT_EQ(wxString(CONFIRM) + WARNING, wizard.m_asked[0].text);
    EXPECT_TRUE(wizard.IsClosed());
    // joined before the window (and the setup with it) goes away
    EXPECT_TRUE(g_record.workerEnded);
    EXPECT_EQ(wxCANCEL, g_record.workerAnswer.load());
    EXPECT_TRUE(g_record.workerLateAnswerIsCancel);

    // the question and updates still queued are dropped: no further box
    PumpUntil([] { return false; }, 100);
    EXPECT_EQ(1u, wizard.m_asked.size());
}

TEST(CloseWhileWorking, BusyWorkerIsStoppedAndJoinedBeforeTheWizardGoes)
{
    g_record.Reset();
    WizardFixture wizard(Names({"CMaskStep0", "CMaskStep1", "CMaskStep2", "CMaskStep3", "CMaskStep4", "CMaskStep5",
                                "CMaskStep6", "CTestBusyStep"}),
                         wxYES);
    wizard->GoToStep(7);
    // answer the worker's first question, then let it post updates for a while
    ASSERT_TRUE(PumpUntil([] { return g_record.workerAnswer.load() == wxYES; }));
    PumpUntil([] { return false; }, 100);
    ASSERT_FALSE(g_record.workerEnded);

    wizard->Close(false);

    EXPECT_EQ(2u, wizard.m_asked.size());
    EXPECT_TRUE(wizard.IsClosed());
    EXPECT_TRUE(g_record.workerEnded);
    EXPECT_TRUE(g_record.workerLateAnswerIsCancel);
    PumpUntil([] { return false; }, 100);
    EXPECT_EQ(2u, wizard.m_asked.size());
}
