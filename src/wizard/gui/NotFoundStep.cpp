#include <wx/wx.h>

#include "wizard/gui/NotFoundStep.h"

#include "serial/PortDiagnosis.h"
#include "wizard/gui/StepTable.h"
#include "run/RunDecisions.h"
#include "run/UpgradeSetup.h"
#include "wizard/gui/SimplePanel.h"

wxIMPLEMENT_DYNAMIC_CLASS(CNotFoundStep, wxObject);

wxWindow* CNotFoundStep::CreatePanel(wxWindow* parent)
{
    SimplePanel* panel = new SimplePanel(parent);
    wxString advice = _("No <MODEL> was found.\n\nPlease double check the connection to the PC and the COM port "
                        "selection.  Using the power switch at the back of the unit, turn off the power, wait at "
                        "least 5 seconds, turn the power back on, and then wait at least another 5 seconds.\n\n"
                        "Press the previous button to retry.\n");
    advice.Replace(wxS("<MODEL>"), wxS("K3XX"));
    // What the ports tried showed: that they can be used, or why one would not open and the fix.
    // A port that did not open is the reason no unit was found, and comes first; the general
    // advice follows it.
    wxString ports;
    for (const wxString& paragraph : ExplainPortsCheck(m_setup->m_session.m_portsCheck))
        ports += "\n" + paragraph + "\n";
    const wxString text = PortsNotOpened(*m_setup).empty() ? advice + ports : ports.Mid(1) + "\n" + advice;
    panel->m_title->SetLabel(text);
    panel->m_title->Wrap(parent->GetClientSize().GetWidth() - 40);
    panel->m_title->Show();
    m_panel = panel;

    // A scripted program-from-file run must not wait here for a user: it ends, and its exit
    // status tells the script that no unit was found.
    if (m_setup->m_options.m_fromFile && m_setup->m_options.m_fast)
    {
        wxWindow* dialog = parent;
        dialog->CallAfter([dialog] { dialog->Close(true); });
    }
    return panel;
}

StepMove CNotFoundStep::GetPreviousStep()
{
    return RunStep::ComPort;
}

bool CNotFoundStep::IsPreviousEnabled()
{
    return true;
}
