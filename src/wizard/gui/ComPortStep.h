// Step 1: the user chooses the serial port, or "Auto Detect" to let detection try every port.
// Skipped when a port was named on the command line.
#pragma once

#include "wizard/gui/UpgradeStep.h"

#include "serial/PortDescription.h"

#include <wx/panel.h>

#include <vector>

class wxComboBox;
class wxStaticText;

class ComPortPanel : public wxPanel
{
public:
    explicit ComPortPanel(wxWindow* parent);

    wxStaticText* m_instructions;
    wxStaticText* m_portLabel;
    wxComboBox* m_portChoice;
};

// One entry of the port list: what it shows, and the port that the run is given when it is chosen.
struct PortListEntry
{
    wxString label;
    wxString port;
};

class CComPortStep : public CUpgradeStep
{
public:
    wxWindow* CreatePanel(wxWindow* parent) override;
    StepMove GetNextStep() override;
    wxWindow* GetInitialFocus() override;
    bool IsPreviousEnabled() override;
    bool IsNextEnabled() override;

    wxDECLARE_DYNAMIC_CLASS(CComPortStep);

private:
    ComPortPanel* m_portPanel = nullptr;
    std::vector<PortListEntry> m_entries; // the ports of the list, in its order after "Auto Detect"
};

// The entry that stands for trying every port.
wxString AutoDetectLabel();
// What the port list says beside a port's name, in the user's language: the USB adapter's maker
// and product (or its ids when it gives no names) and serial number, or that it is an on-board
// port; the system's strings escaped. Empty when the system says nothing worth showing (a
// pseudo-terminal).
wxString PortListDescription(const PortDescription& port);
// The list's entries for the machine's ports, in their order: each name with its description.
std::vector<PortListEntry> PortListEntries(const std::vector<PortDescription>& ports);
// The port a text of the port box names: empty for "Auto Detect" (or nothing typed), the entry's
// port for the text of an entry, otherwise the text as typed (a name or a device path), without
// surrounding blanks.
wxString PortFromChoiceText(const wxString& text, const std::vector<PortListEntry>& entries);
