// The program's own wizard: its window, its list of step classes, and the welcome step.
#include "GuiTestSupport.h"

#include "steps/gui/StepTable.h"
#include "wizard/gui/UpgradeStep.h"

#include <gtest/gtest.h>

#include <memory>

TEST(StepTable, ListsTheThirteenStepsInOrderAndEachCanBeCreatedByName)
{
    const wxArrayString expected = Names({"CWelcomeStep", "CComPortStep", "CDetectStep", "CNotFoundStep",
                                          "CSelectHardwareStep", "CSelectGX40BConfigStep", "CSelectUpgradeStep",
                                          "CUpgradeMCUStep", "CUpgradeDSPStep", "CUpgradeGX40Step",
                                          "CUpgradeGX40BStep", "CSettingsFileStep", "CFinishedStep"});
    const wxArrayString names = GetStepClassNames();
    ASSERT_EQ(expected, names);
    for (const wxString& name : names)
    {
        std::unique_ptr<wxObject> object(wxCreateDynamicObject(name));
        ASSERT_NE(nullptr, object) << name;
        EXPECT_NE(nullptr, dynamic_cast<CUpgradeStep*>(object.get())) << name;
        EXPECT_STREQ(wxT("wxObject"), object->GetClassInfo()->GetBaseClassName1()) << name;
    }
}

TEST(WizardWindow, HasHeaderPageAreaAndThreeButtons)
{
    WizardFixture wizard(wxArrayString{});
    upgradeDialog* dialog = wizard.Get();
    EXPECT_EQ("K3XX Firmware Loader", dialog->GetTitle());
    EXPECT_EQ(-1, dialog->GetStepIndex());
    EXPECT_FALSE(dialog->IsShown());

    const struct
    {
        const char* name;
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
    EXPECT_EQ(next, dialog->GetDefaultItem());
    EXPECT_EQ(wxSize(64, 64), wxWindow::FindWindowByName("ID_STATICBITMAP1", dialog)->GetSize());

    // the first step's page takes the placeholder's place
    dialog->GoToStep(0);
    EXPECT_EQ(nullptr, wxWindow::FindWindowByName("ID_PANEL1", dialog));
    wxWindow* page = wxWindow::FindWindowByName("wxID_ANY", dialog);
    ASSERT_NE(nullptr, page);
    EXPECT_TRUE(page->IsShown());
}

TEST(WelcomeStep, GreetsUnlessTheRunStartsByItselfOrProgramsFromFiles)
{
    {
        WizardFixture wizard(wxArrayString{});
        wizard->GoToStep(0);
        EXPECT_EQ(0, wizard->GetStepIndex());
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
        WizardFixture wizard(wxArrayString{});
        wizard->m_setup.m_auto = true;
        wizard->GoToStep(0);
        EXPECT_EQ(1, wizard->GetStepIndex());
    }
    {
        WizardFixture wizard(wxArrayString{});
        wizard->m_setup.m_fromFile = true;
        wizard->GoToStep(0);
        EXPECT_EQ(1, wizard->GetStepIndex());
    }
}
