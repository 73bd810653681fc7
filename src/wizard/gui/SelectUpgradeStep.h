// Step 6: detected and latest versions of each module side by side; the user ticks the
// modules to load. On its way in it has the setup choose the images for the target.
#pragma once

#include "common/BuildInfo.h"
#include "wizard/gui/UpgradeStep.h"

#include <wx/panel.h>

class CUpgradeSetup;
class wxCheckBox;
class wxStaticText;

class SelectUpgradePanel : public wxPanel
{
public:
    SelectUpgradePanel(wxWindow* parent, const CUpgradeSetup* setup);

    // One module row of the grid: name, detected version, latest version, tick.
    struct Row
    {
        wxStaticText* name;
        wxStaticText* detected;
        wxStaticText* latest;
        wxCheckBox* load;
    };

    wxStaticText* m_message;
    Row m_rows[MODULE_COUNT];

private:
    void FillRow(Row& row, const wxString& detected, const wxString& latest, bool ticked);
    void HideRow(Row& row);

    const CUpgradeSetup* m_setup;
};

class CSelectUpgradeStep : public CUpgradeStep
{
public:
    wxWindow* CreatePanel(wxWindow* parent) override;
    StepMove GetNextStep() override;
    wxWindow* GetInitialFocus() override;
    bool IsPreviousEnabled() override;
    bool IsNextEnabled() override;

    wxDECLARE_DYNAMIC_CLASS(CSelectUpgradeStep);

private:
    SelectUpgradePanel* m_upgradePanel = nullptr;
};
