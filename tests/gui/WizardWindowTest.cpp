// The program's own wizard: its window, its list of step classes, and the welcome step.
#include "RunStateForTests.h"
#include "GuiTestSupport.h"

#include "wizard/gui/StepTable.h"
#include "wizard/gui/UpgradeStep.h"

#include <gtest/gtest.h>

#include <memory>

// The step list is checked by building each step and asking for its run-time class, so a missing,
// extra or swapped entry fails. If the DSP and GX40 entries changed places, for example, the
// mismatch would show at i = 8.
TEST(StepTable, HasAPageForEachOfTheFourteenStepsInOrder)
{
    const wxArrayString expected = Names({"CWelcomeStep", "CComPortStep", "CDetectStep", "CNotFoundStep",
                                          "CSelectHardwareStep", "CSelectGX40BConfigStep", "CSelectUpgradeStep",
                                          "CUpgradeMCUStep", "CUpgradeDSPStep", "CUpgradeGX40Step",
                                          "CUpgradeGX40BStep", "CSettingsFileStep", "CCheckVersionsStep", "CFinishedStep"});
    const StepFactories steps = ProgramSteps();
    // Equal sizes are asserted before the loop because i also indexes expected, which a longer
    // step list would overrun.
    ASSERT_EQ(expected.size(), steps.size());
    for (size_t i = 0; i < steps.size(); ++i)
    {
        ASSERT_TRUE(steps[i]) << expected[i];
        // The unique_ptr destroys each step at the end of its pass, and no page is created for it
        // here.
        const std::unique_ptr<CUpgradeStep> step = steps[i]();
        ASSERT_NE(nullptr, step) << expected[i];
        EXPECT_EQ(expected[i], step->GetClassInfo()->GetClassName());
    }
}

TEST(WizardWindow, HasHeaderPageAreaAndThreeButtons)
{
    WizardFixture wizard(ProgramSteps());
    upgradeDialog* dialog = wizard.Get();
    EXPECT_EQ("K3XX Firmware Loader", dialog->GetTitle());
    // These checks and the ID_PANEL1 row below hold only before the first GoToStep, so they must
    // stay ahead of it.
    EXPECT_FALSE(dialog->HasStep());
    EXPECT_FALSE(dialog->IsShown());

    const struct
    {
        const char* name;
        // nullptr marks a control that only has to exist. The other labels keep their "&"
        // mnemonics, because GetLabel() returns them unstripped.
        const char* label;
    } controls[] = {{"ID_STATICTEXT1", "K3XX Firmware Loader"},
                    {"ID_STATICBITMAP1", nullptr},
                    {"ID_STATICLINE1", nullptr},
                    {"ID_PANEL1", nullptr},
                    {"ID_STATICLINE2", nullptr},
                    {"ID_PREV", "&Previous"},
                    {"ID_NEXT", "&Next"},
                    {"ID_BUTTON2", "E&xit"}};
    for (const auto& c : controls)
    {
        wxWindow* window = wxWindow::FindWindowByName(c.name, dialog);
        ASSERT_NE(nullptr, window) << c.name;
        if (c.label)
        {
            EXPECT_EQ(c.label, window->GetLabel()) << c.name;
        }
    }
    wxWindow* next = wxWindow::FindWindowByName("ID_NEXT", dialog);
    // As the default item, Next is what the Enter key presses.
    EXPECT_EQ(next, dialog->GetDefaultItem());
    EXPECT_EQ(wxSize(64, 64), wxWindow::FindWindowByName("ID_STATICBITMAP1", dialog)->GetSize());

    // the first step's page takes the placeholder's place
    dialog->GoToStep(RunStep::Welcome);
    EXPECT_EQ(nullptr, wxWindow::FindWindowByName("ID_PANEL1", dialog));
    wxWindow* page = wxWindow::FindWindowByName("wxID_ANY", dialog);
    ASSERT_NE(nullptr, page);
    EXPECT_TRUE(page->IsShown());
}

TEST(WelcomeStep, GreetsUnlessTheRunStartsByItselfOrProgramsFromFiles)
{
    {
        WizardFixture wizard(ProgramSteps());
        wizard->GoToStep(RunStep::Welcome);
        EXPECT_EQ(RunStep::Welcome, wizard->GetCurrentStep());
        // The search starts at the page because the dialog's header has an ID_STATICTEXT1 too.
        // Were the page not found, the null parent would widen the search to all top-level
        // windows, and the label check below would then catch a wrong match.
        wxWindow* title = wxWindow::FindWindowByName("ID_STATICTEXT1", wxWindow::FindWindowByName("wxID_ANY", wizard.Get()));
        ASSERT_NE(nullptr, title);
        EXPECT_TRUE(title->IsShown());
        EXPECT_EQ("Welcome to the K3XX firmware loader application.\n\nThis program is used to upgrade the K3XX "
                  "firmware or to load the correct firmware after installing an Ebrix upgrade.\n\nIt is "
                  "recommended that speakers and other outputs are disconnected while performing an upgrade."
                  "\n\nPlease press Next to continue.",
                  title->GetLabel());
        EXPECT_TRUE(wxWindow::FindWindowByName("ID_NEXT", wizard.Get())->IsEnabled());
        EXPECT_FALSE(wxWindow::FindWindowByName("ID_PREV", wizard.Get())->IsEnabled());
    }
    {
        WizardFixture wizard(ProgramSteps());
        // The flag has to be set before GoToStep, since the move past Welcome happens inside that
        // call: the step is read straight afterwards, with no event pumping.
        StateOf(wizard).m_options.m_auto = true;
        wizard->GoToStep(RunStep::Welcome);
        EXPECT_EQ(RunStep::ComPort, wizard->GetCurrentStep());
    }
    {
        WizardFixture wizard(ProgramSteps());
        // A fresh wizard with only this flag set shows that it is enough by itself to pass over
        // the greeting.
        StateOf(wizard).m_options.m_fromFile = true;
        wizard->GoToStep(RunStep::Welcome);
        EXPECT_EQ(RunStep::ComPort, wizard->GetCurrentStep());
    }
}
