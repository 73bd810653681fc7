#include <wx/wx.h>

#include "TestSteps.h"

#include "RunStateForTests.h"
#include "run/UpgradeSetup.h"
#include "wizard/gui/SimplePanel.h"
#include "wizard/gui/wxGaugeEx.h"

#include <chrono>
#include <thread>

TestStepRecord g_record;

void TestStepRecord::Reset()
{
    skipped.reset();
    for (int& c : created)
        c = 0;
    nextEnabledAsked = 0;
    orderPanel = nullptr;
    orderEntryEnded = false;
    observerSawEntryEnded = false;
    observerSawMessage.clear();
    observerSawGauge = -1;
    observerSawSegment = -1;
    observerSawRamp = false;
    workerWaiting = false;
    workerEnded = false;
    workerAnswer = 0;
    workerLateAnswerIsCancel = false;
}

// A plain step without work whose applicability the test sets; both buttons enabled.
template <int N>
class CMaskStep : public CUpgradeStep
{
public:
    CMaskStep() { ++g_record.created[N]; }
    bool IsApplicable() override { return !g_record.skipped[N]; }
    wxWindow* CreatePanel(wxWindow* parent) override
    {
        SimplePanel* panel = new SimplePanel(parent);
        panel->m_title->SetLabel(wxString::Format("step %d", N));
        panel->m_title->Show();
        m_panel = panel;
        return panel;
    }
    bool IsPreviousEnabled() override { return true; }
    bool IsNextEnabled() override
    {
        ++g_record.nextEnabledAsked;
        return N % 2 == 0;
    }
};

#define TEST_MASK_STEP(N)                                        \
    class CMaskStep##N : public CMaskStep<N>                     \
    {                                                            \
        wxDECLARE_DYNAMIC_CLASS(CMaskStep##N);                   \
    };                                                           \
    wxIMPLEMENT_DYNAMIC_CLASS(CMaskStep##N, wxObject)

TEST_MASK_STEP(0);
TEST_MASK_STEP(1);
TEST_MASK_STEP(2);
TEST_MASK_STEP(3);
TEST_MASK_STEP(4);
TEST_MASK_STEP(5);
TEST_MASK_STEP(6);
TEST_MASK_STEP(7);
TEST_MASK_STEP(8);
TEST_MASK_STEP(9);
TEST_MASK_STEP(10);
TEST_MASK_STEP(11);
TEST_MASK_STEP(12);
TEST_MASK_STEP(13);

// Base of the test steps with work: a message and gauge page that receives posted updates.
class CTestWorkerStep : public CUpgradeStep
{
public:
    // Stands in wherever the test puts it.
    bool IsApplicable() override { return true; }
    wxWindow* CreatePanel(wxWindow* parent) override
    {
        SimplePanel* panel = new SimplePanel(parent);
        panel->m_message->Show();
        panel->m_gauge->Show();
        m_panel = panel;
        m_page = panel;
        m_dialog = parent;
        return panel;
    }

protected:
    SimplePanel* m_page = nullptr;
};

// Posts text, segment and progress updates, finishes, and only then ends its thread.
class CTestOrderStep : public CTestWorkerStep
{
public:
    wxWindow* CreatePanel(wxWindow* parent) override
    {
        wxWindow* page = CTestWorkerStep::CreatePanel(parent);
        g_record.orderPanel = m_page;
        return page;
    }

    ExitCode Entry() override
    {
        static const double weights[] = {0.25, 0.25, 0.5};
        for (int i = 0; i < 50; ++i)
            SetText(m_page->m_message, wxString::Format("block %d", i));
        SetSegments(m_page->m_gauge, weights, 3);
        SetSegment(m_page->m_gauge, 2);
        SetProgress(m_page->m_gauge, 50);
        StartProgress(m_page->m_gauge, 100, 60000);
        LayoutPanel(m_page);
        Finish(StepMove::Next());
        // the wizard must wait for this before it creates the next step
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        g_record.orderEntryEnded = true;
        return 0;
    }

    wxDECLARE_DYNAMIC_CLASS(CTestOrderStep);
};
wxIMPLEMENT_DYNAMIC_CLASS(CTestOrderStep, wxObject);

// Looks at the previous page, which stays in place until this step's page replaces it.
class CTestObserverStep : public CTestWorkerStep
{
public:
    bool IsApplicable() override
    {
        g_record.observerSawEntryEnded = g_record.orderEntryEnded;
        if (g_record.orderPanel)
        {
            g_record.observerSawMessage = g_record.orderPanel->m_message->GetLabel();
            g_record.observerSawGauge = g_record.orderPanel->m_gauge->GetValue();
            g_record.observerSawSegment = g_record.orderPanel->m_gauge->GetCurrentSegment();
            g_record.observerSawRamp = g_record.orderPanel->m_gauge->IsRunning();
        }
        return true;
    }

    wxDECLARE_DYNAMIC_CLASS(CTestObserverStep);
};
wxIMPLEMENT_DYNAMIC_CLASS(CTestObserverStep, wxObject);

// Asks one question from its worker and shows the answer.
class CTestAskStep : public CTestWorkerStep
{
public:
    ExitCode Entry() override
    {
        g_record.workerWaiting = true;
        const int answer = AskUser("load %s failed?", "Firmware Load Error - Retry?", wxYES_NO | wxCANCEL | wxICON_ERROR);
        g_record.workerAnswer = answer;
        SetText(m_page->m_message, answer == wxYES ? "yes" : "not yes");
        g_record.workerEnded = true;
        return 0;
    }

    wxDECLARE_DYNAMIC_CLASS(CTestAskStep);
};
wxIMPLEMENT_DYNAMIC_CLASS(CTestAskStep, wxObject);

// Keeps working, as a loader does, until the wizard cancels it; then still tries to talk to the
// page, the user and the setup, as a careless loader might.
class CTestBusyStep : public CTestWorkerStep
{
public:
    ExitCode Entry() override
    {
        g_record.workerWaiting = true;
        g_record.workerAnswer = AskUser("retry?", "Firmware Load Error - Retry?", wxYES_NO | wxCANCEL);
        int block = 0;
        while (Pause(5))
        {
            SetText(m_page->m_message, wxString::Format("block %d", block));
            SetProgress(m_page->m_gauge, block++ % 100);
        }
        // cancelled: nothing of this may reach the windows any more
        SetText(m_page->m_message, "after cancel");
        SetProgress(m_page->m_gauge, -1);
        LayoutPanel(m_page);
        g_record.workerLateAnswerIsCancel = AskUser("again?", "Caption", wxYES_NO) == wxCANCEL;
        RunStateForTests::Of(*m_run).m_outcome.m_results[0] = ModuleResult::LoadError;
        Finish(RunStep::SettingsFile);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        g_record.workerEnded = true;
        return 0;
    }

    wxDECLARE_DYNAMIC_CLASS(CTestBusyStep);
};
wxIMPLEMENT_DYNAMIC_CLASS(CTestBusyStep, wxObject);

// Works as the settings write-back does until the wizard cancels it, and only then records what
// it did: the last of its settings did not go back.
class CTestLateOutcomeStep : public CTestWorkerStep
{
public:
    ExitCode Entry() override
    {
        g_record.workerWaiting = true;
        while (Pause(5))
        {
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        CUpgradeSetup& setup = RunStateForTests::Of(*m_run);
        setup.m_outcome.m_settingsResult = CUserText{"Not restored (364 of 615 echoed)", "Not restored (364 of 615 echoed)"};
        setup.m_outcome.m_settingsOk = false;
        g_record.workerEnded = true;
        Finish(RunStep::CheckVersions);
        return 0;
    }

    wxDECLARE_DYNAMIC_CLASS(CTestLateOutcomeStep);
};
wxIMPLEMENT_DYNAMIC_CLASS(CTestLateOutcomeStep, wxObject);

// Updates its page and finishes at once towards step 3.
class CTestFinishEarlyStep : public CTestWorkerStep
{
public:
    bool IsNextEnabled() override { return true; }
    ExitCode Entry() override
    {
        SetText(m_page->m_message, "done");
        SetProgress(m_page->m_gauge, 100);
        Finish(RunStep::NotFound);
        g_record.workerEnded = true;
        return 0;
    }

    wxDECLARE_DYNAMIC_CLASS(CTestFinishEarlyStep);
};
wxIMPLEMENT_DYNAMIC_CLASS(CTestFinishEarlyStep, wxObject);
