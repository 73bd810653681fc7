/*
 * Shows the greeting page with Next enabled; it has no work of its own, so the inherited Entry
 * returns at once and the wizard stays until the user moves on.
 */
#include <wx/wx.h>

#include "wizard/gui/WelcomeStep.h"

#include "run/UpgradeSetup.h"
#include "wizard/gui/SimplePanel.h"

wxIMPLEMENT_DYNAMIC_CLASS(CWelcomeStep, wxObject);

wxWindow* CWelcomeStep::CreatePanel(wxWindow* parent)
{
    SimplePanel* panel = new SimplePanel(parent);
    wxString text = _("Welcome to the <MODEL> firmware loader application.");
    text += _("\n\nThis program is used to upgrade the <MODEL> firmware or to load the correct firmware after "
              "installing an Ebrix upgrade.");
    text += _("\n\nIt is recommended that speakers and other outputs are disconnected while performing an "
              "upgrade.\n\nPlease press Next to continue.");
    // Done once the text is complete, since the placeholder occurs in the first two parts.
    text.Replace(wxS("<MODEL>"), wxS("K3XX"));
    panel->m_title->SetLabel(text);
    panel->m_title->Show();
    m_panel = panel;
    return panel;
}

bool CWelcomeStep::IsNextEnabled()
{
    return true;
}
