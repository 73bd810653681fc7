// Leaving the wizard: the confirmation per step, and a close while a worker is still running.
#include "GuiTestSupport.h"
#include "RunStateForTests.h"
#include "TestSteps.h"

#include "run/ExitStatus.h"
#include "run/UpgradeSetup.h"

#include "wizard/gui/StepTable.h"
#include "wizard/gui/UpgradeStep.h"

#include <gtest/gtest.h>

#include <iterator>

namespace
{
const char* const CONFIRM = "Are you sure you want to exit?";
const char* const WARNING = "\n\nExiting during the firmware loading process could leave your unit inoperable.";

// Plain stand-ins at the indices of the program's own steps, which would look for a unit.
wxArrayString MaskSteps()
{
    wxArrayString names;
    for (size_t i = 0; i < RUN_STEP_COUNT; ++i)
        names.push_back(wxString::Format("CMaskStep%zu", i));
    return names;
}

enum class Asked
{
    Nothing,
    Confirm,        // "Are you sure you want to exit?"
    ConfirmAndWarn  // and the warning about the firmware loading process
};

// What Exit asks on each step of the program's own list: on every step from detection up to the
// summary, with the warning on the four loaders; a step added to the list needs a line here.
const struct
{
    const char* className;
    Asked asked;
} PROGRAM_STEPS[] = {
    {"CWelcomeStep", Asked::Nothing},
    {"CComPortStep", Asked::Nothing},
    {"CDetectStep", Asked::Confirm},
    {"CNotFoundStep", Asked::Confirm},
    {"CSelectHardwareStep", Asked::Confirm},
    {"CSelectGX40BConfigStep", Asked::Confirm},
    {"CSelectUpgradeStep", Asked::Confirm},
    {"CUpgradeMCUStep", Asked::ConfirmAndWarn},
    {"CUpgradeDSPStep", Asked::ConfirmAndWarn},
    {"CUpgradeGX40Step", Asked::ConfirmAndWarn},
    {"CUpgradeGX40BStep", Asked::ConfirmAndWarn},
    {"CSettingsFileStep", Asked::Confirm}, // restoring settings: a unit left half restored
    {"CCheckVersionsStep", Asked::Confirm},
    {"CFinishedStep", Asked::Nothing},
};
} // namespace

TEST(ExitConfirmation, OnEveryStepThatWorksWithTheUnitWithTheWarningOnTheLoaders)
{
    const StepFactories program = ProgramSteps();
    ASSERT_EQ(std::size(PROGRAM_STEPS), program.size()) << "a step added to the program needs a line in the table";
    for (size_t index = 0; index < program.size(); ++index)
    {
        const auto& expected = PROGRAM_STEPS[index];
        SCOPED_TRACE(expected.className);
        ASSERT_TRUE(program[index]) << "every step of the run has a page";
        const std::unique_ptr<CUpgradeStep> page = program[index]();
        ASSERT_EQ(wxString(expected.className), page->GetClassInfo()->GetClassName())
            << "the table follows the program's pages";

        g_record.Reset();
        WizardFixture wizard(MaskSteps(), wxNO);
        wizard->GoToStep(static_cast<RunStep>(index));
        ASSERT_EQ(static_cast<RunStep>(index), wizard->GetCurrentStep());

        wizard->Close(false);
        if (expected.asked == Asked::Nothing)
        {
            EXPECT_TRUE(wizard.m_asked.empty());
            EXPECT_TRUE(wizard.IsClosed());
            continue;
        }
        ASSERT_EQ(1u, wizard.m_asked.size());
        EXPECT_EQ(wxString(CONFIRM) + (expected.asked == Asked::ConfirmAndWarn ? WARNING : ""),
                  wizard.m_asked[0].text);
        EXPECT_EQ("Confirm Exit", wizard.m_asked[0].caption);
        EXPECT_TRUE(wizard.m_asked[0].style & wxYES_NO);
        EXPECT_EQ(wizard.Get(), wizard.m_asked[0].parent);
        // No: the wizard stays where it was
        EXPECT_FALSE(wizard.IsClosed());
        EXPECT_EQ(static_cast<RunStep>(index), wizard->GetCurrentStep());

        wizard.m_answer = wxYES;
        wizard->Close(false);
        EXPECT_EQ(2u, wizard.m_asked.size());
        EXPECT_TRUE(wizard.IsClosed());
    }
}

TEST(ExitConfirmationOther, ForcedCloseAndCloseBeforeTheFirstStepDoNotAsk)
{
    g_record.Reset();
    {
        WizardFixture wizard(MaskSteps(), wxNO);
        wizard->GoToStep(RunStep::LoadDsp);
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
    wizard->GoToStep(RunStep::SelectHardware);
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
    wizard->GoToStep(RunStep::Welcome);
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
    wizard->GoToStep(RunStep::LoadMain);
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
    wizard->GoToStep(RunStep::LoadMain);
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

TEST(CloseWhileWorking, TheExitStatusIsTheOutcomeAfterTheStepsWorkHasEnded)
{
    // A run from files whose main firmware went in with every setting: then Exit and Yes while
    // the step still works, and the step records on its way out that settings did not go back.
    g_record.Reset();
    WizardFixture wizard(Names({"CMaskStep0", "CMaskStep1", "CMaskStep2", "CMaskStep3", "CMaskStep4", "CMaskStep5",
                                "CMaskStep6", "CTestLateOutcomeStep"}),
                         wxYES);
    CUpgradeSetup& setup = StateOf(wizard);
    setup.m_options.m_fromFile = true;
    setup.m_plan.m_selected[MODULE_MAIN] = true;
    setup.m_outcome.m_results[MODULE_MAIN] = ModuleResult::ProgramOk;
    setup.m_outcome.m_settingsResult = CUserText{"Restored (615 of 615 echoed)", "Restored (615 of 615 echoed)"};
    setup.m_outcome.m_settingsOk = true;
    std::vector<int> statuses;
    wizard->SetRunOver([&statuses](int status) { statuses.push_back(status); });
    wizard->GoToStep(RunStep::LoadMain);
    ASSERT_TRUE(PumpUntil([] { return g_record.workerWaiting.load(); }));

    wizard->Close(false);

    ASSERT_TRUE(wizard.IsClosed());
    EXPECT_TRUE(g_record.workerEnded);
    ASSERT_EQ(1u, statuses.size()) << "the status is told once, when the run is over";
    EXPECT_EQ(1, statuses[0]) << "the settings the step did not bring back fail the run";
    EXPECT_TRUE(wizard->Setup().m_outcome.m_over);
    EXPECT_EQ(1, RunExitStatus(wizard->Setup()));
}
