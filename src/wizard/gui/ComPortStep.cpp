#include <wx/wx.h>

#include "wizard/gui/ComPortStep.h"
#include "wizard/gui/Accessibility.h"

#include "run/UnitRun.h"
#include "run/UpgradeSetup.h"

#include <wx/combobox.h>

wxIMPLEMENT_DYNAMIC_CLASS(CComPortStep, wxObject);

wxString AutoDetectLabel()
{
    return _("Auto Detect");
}

wxString PortFromChoiceText(const wxString& text)
{
    wxString port = text;
    port.Trim().Trim(false);
    if (port == AutoDetectLabel())
        return wxString();
    return port;
}

ComPortPanel::ComPortPanel(wxWindow* parent)
{
    Hide();
    Create(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL, wxS("panel"));

    m_instructions = new wxStaticText(this, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, 0,
                                      wxS("ID_STATICTEXT1"));
    m_portLabel = new wxStaticText(this, wxID_ANY, _("COM Port"), wxDefaultPosition, wxDefaultSize, 0,
                                   wxS("ID_STATICTEXT2"));
    m_portChoice = new wxComboBox(this, wxID_ANY, wxString(), wxDefaultPosition, wxDefaultSize, 0, nullptr,
                                  wxCB_DROPDOWN, wxDefaultValidator, wxS("ID_COMPORT"));

    SetLabelFor(m_portLabel, m_portChoice);

    wxBoxSizer* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(m_instructions, 1, wxALL | wxEXPAND, 5);
    wxBoxSizer* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(m_portLabel, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    row->Add(m_portChoice, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    sizer->Add(row, 0, wxALL | wxALIGN_CENTER_HORIZONTAL, 5);
    sizer->AddStretchSpacer(1);
    SetSizerAndFit(sizer);
}

wxWindow* CComPortStep::CreatePanel(wxWindow* parent)
{
    m_portPanel = new ComPortPanel(parent);
    wxString text = _("Please make sure the <MODEL> is plugged into an AC outlet and the power switch at the back "
                      "of the unit is turned on.\n\nConnect the PC to the RS232 port of the <MODEL> using a straight "
                      "through serial cable. Select the corresponding COM port below and press Next to continue.");
    text.Replace(wxS("<MODEL>"), wxS("K3XX"));
    m_portPanel->m_instructions->SetLabel(text);
    m_portPanel->m_instructions->Wrap(m_portPanel->GetParent()->GetClientSize().GetWidth() - 40);

    m_portPanel->m_portChoice->Append(AutoDetectLabel());
    m_portPanel->m_portChoice->Append(AutoDetectPorts());
    m_portPanel->m_portChoice->SetSelection(0);
    m_portPanel->Layout();
    m_panel = m_portPanel;
    return m_portPanel;
}

StepMove CComPortStep::GetNextStep()
{
    // The text decides, not the selection index: GTK keeps the old index while the user types
    // a name over the selected entry.
    m_run->ChoosePort(PortFromChoiceText(m_portPanel->m_portChoice->GetValue()));
    return StepMove::Next();
}

wxWindow* CComPortStep::GetInitialFocus()
{
    return m_portPanel->m_portChoice;
}

bool CComPortStep::IsPreviousEnabled()
{
    return true;
}

bool CComPortStep::IsNextEnabled()
{
    return true;
}
