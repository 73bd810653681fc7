#include <wx/wx.h>

#include "wizard/gui/ComPortStep.h"
#include "wizard/gui/Accessibility.h"

#include "common/OutsideText.h"
#include "run/UnitRun.h"
#include "run/UpgradeSetup.h"

#include <wx/combobox.h>
#include <wx/dcscreen.h>

#include <algorithm>

wxIMPLEMENT_DYNAMIC_CLASS(CComPortStep, wxObject);

wxString AutoDetectLabel()
{
    return _("Auto Detect");
}

namespace
{
// Windows' friendly name ends with the port's name, "USB Serial Port (COM3)", which the list shows
// already.
wxString FriendlyNameWithoutPort(const PortDescription& port)
{
    wxString friendly = port.friendlyName;
    wxString rest;
    if (friendly.Lower().EndsWith(" (" + port.name.Lower() + ")", &rest))
        friendly = friendly.Left(rest.length());
    return friendly;
}

// The port list no wider than room: entries too long for it (an adapter's product string may be
// long) end in an ellipsis instead, the name at their start whole, so that nothing is cut off
// unseen in the box or in its list. Each entry keeps its port; the shortened label maps to it.
void FitEntries(wxComboBox* box, int room, std::vector<PortListEntry>& entries)
{
    const int best = box->GetBestSize().GetWidth();
    if (best <= room || entries.empty())
        return;
    wxScreenDC dc;
    dc.SetFont(box->GetFont());
    int widest = 0;
    for (const wxString& label : box->GetStrings())
        widest = std::max(widest, dc.GetTextExtent(label).GetWidth());
    // What the box needs beside its text: the entry's padding and the button.
    const int textRoom = room - (best - widest);
    for (PortListEntry& entry : entries)
        entry.label = wxControl::Ellipsize(entry.label, dc, wxELLIPSIZE_END, textRoom);
    box->Clear();
    box->Append(AutoDetectLabel());
    for (const PortListEntry& entry : entries)
        box->Append(entry.label);
    box->InvalidateBestSize();
}
} // namespace

wxString PortListDescription(const PortDescription& port)
{
    wxArrayString parts;
    const wxString maker = EscapeOutsideText(MakerAndProduct(port));
    const wxString friendly = EscapeOutsideText(FriendlyNameWithoutPort(port));
    switch (port.kind)
    {
    case PortKind::UsbAdapter:
        if (!maker.empty())
            parts.push_back(maker);
        if (!friendly.empty())
            parts.push_back(friendly);
        if (parts.empty())
            parts.push_back(wxString::Format(_("USB serial adapter %s:%s"), EscapeOutsideText(port.vendorId),
                                             EscapeOutsideText(port.productId)));
        // Two adapters of one make differ by it.
        if (!port.serialNumber.empty())
            parts.push_back(wxString::Format(_("serial number %s"), EscapeOutsideText(port.serialNumber)));
        break;
    case PortKind::OnBoard:
        parts.push_back(_("on-board serial port"));
        break;
    case PortKind::Other:
    case PortKind::Unknown:
        if (!friendly.empty())
            parts.push_back(friendly);
        break;
    }
    wxString text;
    for (const wxString& part : parts)
        text += (text.empty() ? wxString() : wxString(", ")) + part;
    return text;
}

std::vector<PortListEntry> PortListEntries(const std::vector<PortDescription>& ports)
{
    std::vector<PortListEntry> entries;
    for (const PortDescription& port : ports)
    {
        const wxString description = PortListDescription(port);
        PortListEntry entry;
        entry.label = EscapeOutsideText(port.name);
        if (!description.empty())
            entry.label += wxString::FromUTF8(" \u2014 ") + description;
        entry.port = port.name;
        entries.push_back(entry);
    }
    return entries;
}

wxString PortFromChoiceText(const wxString& text, const std::vector<PortListEntry>& entries)
{
    wxString port = text;
    port.Trim().Trim(false);
    if (port == AutoDetectLabel())
        return wxString();
    for (const PortListEntry& entry : entries)
    {
        if (port == entry.label)
            return entry.port;
    }
    return port;
}

ComPortPanel::ComPortPanel(wxWindow* parent)
{
    // Hidden before the native window is created, so the panel does not flash up while it is still
    // being filled.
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
    m_entries = PortListEntries(DescribePorts());
    for (const PortListEntry& entry : m_entries)
        m_portPanel->m_portChoice->Append(entry.label);
    // The row holds the label and the box, each with a border, inside the page's margins.
    const int room = m_portPanel->GetParent()->GetClientSize().GetWidth() - 40 -
                     m_portPanel->m_portLabel->GetBestSize().GetWidth() - 30;
    FitEntries(m_portPanel->m_portChoice, room, m_entries);
    m_portPanel->m_portChoice->SetSelection(0);
    m_portPanel->Layout();
    m_panel = m_portPanel;
    return m_portPanel;
}

StepMove CComPortStep::GetNextStep()
{
    // The text decides, not the selection index: GTK keeps the old index while the user types
    // a name over the selected entry.
    m_run->ChoosePort(PortFromChoiceText(m_portPanel->m_portChoice->GetValue(), m_entries));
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
