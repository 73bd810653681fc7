// The start-up dialogs: the licence agreement with "I Disagree" as the default button, the
// versions dialog with the carried versions, the command-line help rows.
#include "GuiTestSupport.h"

#include "app/CommandLineHelp.h"
#include "app/LicenseDialog.h"
#include "app/VersionsDialog.h"
#include "settings/SettingsSnapshot.h"

#include <wx/html/htmlwin.h>

#include <gtest/gtest.h>

TEST(LicenseDialog, DeclinesByDefaultAndAgreesOnlyWithIAgree)
{
    LicenseDialog dialog(nullptr, wxID_ANY);
    EXPECT_EQ("License Agreement", dialog.GetTitle());
    EXPECT_EQ("I Agree", dialog.m_agree->GetLabel());
    // The buttons carry the standard identifiers, so a modal dialog ends with wxID_OK or
    // wxID_CANCEL and the caller can tell consent from refusal by that result.
    EXPECT_EQ(wxID_OK, dialog.m_agree->GetId());
    EXPECT_EQ("I Disagree", dialog.m_disagree->GetLabel());
    EXPECT_EQ(wxID_CANCEL, dialog.m_disagree->GetId());
    EXPECT_EQ(dialog.m_disagree, dialog.GetDefaultItem()) << "Enter must decline";
    EXPECT_EQ("ID_HTMLWINDOW1", dialog.m_html->GetName());

    const wxString text = LicenseAgreementText();
    // The bounds catch an empty or cut-off text, and a doubled one, without tying the test to the
    // exact wording.
    EXPECT_GT(text.length(), 3000u);
    EXPECT_LT(text.length(), 4500u);
    EXPECT_TRUE(text.Contains("press the \"I Agree\" button"));
}

TEST(VersionsDialog, ListsTheCarriedVersionsInTheirTablesAndStartsHidden)
{
    const wxString page = VersionsPage();
    const int mcu = page.Find("<b>MCU Versions</b>");
    const int dsp = page.Find("<b>DSP Versions</b>");
    const int video = page.Find("<b>Video Versions</b>");
    // Only the first position needs this check. Find gives -1 for a missing heading, and with mcu
    // at 0 or above a missing dsp fails the next comparison, as a missing video fails the one
    // after.
    ASSERT_NE(wxNOT_FOUND, mcu);
    EXPECT_LT(mcu, dsp);
    EXPECT_LT(dsp, video);
    EXPECT_TRUE(page.Contains("<tr><td>H400</td><td>v1.02</td></tr>"));
    // One row serves both boards, which share a version.
    EXPECT_TRUE(page.Contains("<tr><td>H420/H450</td><td>v1.06</td></tr>"));
    EXPECT_TRUE(page.EndsWith("</table><br><br>"));

    wxDialog* dialog = CreateVersionsDialog(nullptr);
    EXPECT_EQ("Versions", dialog->GetTitle());
    EXPECT_FALSE(dialog->IsShown());
    // The cast gives null both when no window has that name and when it is of another class.
    wxHtmlWindow* html = dynamic_cast<wxHtmlWindow*>(wxWindow::FindWindowByName("htmlWindow", dialog));
    ASSERT_NE(nullptr, html);
    EXPECT_TRUE(html->ToText().Contains("SB70q"));
    // A wxWidgets top-level window is released through Destroy, not delete, so that events still
    // pending for it are dealt with first.
    dialog->Destroy();
}

TEST(CommandLineHelp, NamesEveryOptionInOrder)
{
    std::vector<wxString> options;
    for (const auto& row : CommandLineHelpRows())
        options.push_back(row.first);
    // Comparing whole vectors checks number and order as well as names, so a new option needs its
    // entry here at the right place.
    EXPECT_EQ((std::vector<wxString>{"-h", "-auto", "-model <model>", "-com <port>", "-mcu <file> [video config]",
                                     "-dsp <master file> [slave file]", "-h400 <file>", "-h450 <file>",
                                     "-backup-settings <file>", "-restore-settings <file>", "-log-settings",
                                     "-fast", "-trace <file>"}),
              options);
}

TEST(CommandLineHelp, FooterGivesTheVersionAndWhereTheLogAndSnapshotsAre)
{
    const wxString footer = CommandLineHelpFooter();
    EXPECT_TRUE(footer.StartsWith(wxString("K3XX Firmware Loader ") + K3XX_VERSION + "\n")) << footer;
    // full paths: the folder the program runs in and the user's own snapshot folder
    EXPECT_TRUE(footer.Contains("Log: " + wxGetCwd() + "/log.txt\n")) << footer;
    EXPECT_TRUE(footer.EndsWith(" and " + UserSnapshotFolder())) << footer;
    EXPECT_TRUE(UserSnapshotFolder().StartsWith("/"));
}
