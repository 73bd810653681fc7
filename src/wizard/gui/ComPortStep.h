// Step 1: the user chooses the serial port, or "Auto Detect" to let detection try every port.
// Skipped when a port was named on the command line.
#pragma once

#include "wizard/gui/UpgradeStep.h"

#include <wx/panel.h>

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
};

// The entry that stands for trying every port.
wxString AutoDetectLabel();
// The port a text of the port box names: empty for "Auto Detect" (or nothing typed),
// otherwise the text as typed, without surrounding blanks.
wxString PortFromChoiceText(const wxString& text);
