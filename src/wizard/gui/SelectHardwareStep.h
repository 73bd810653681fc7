// Step 4: the user confirms or corrects the boards detection found (DSP board, video board,
// tuner) or, for a unit in recovery mode, names the model and boards. Next forms the target
// build and decides whether the main firmware build changes.
#pragma once

#include "wizard/gui/UpgradeStep.h"

#include <wx/panel.h>

class CUpgradeSetup;
class wxChoice;
class wxStaticText;

class SelectHardwarePanel : public wxPanel
{
public:
    SelectHardwarePanel(wxWindow* parent, const CUpgradeSetup* setup);

    void OnModelSelected(wxCommandEvent& event);

    wxStaticText* m_message;
    wxStaticText* m_modelText;
    wxChoice* m_modelChoice;
    wxStaticText* m_dspText;
    wxChoice* m_dspChoice;
    wxStaticText* m_videoText;
    wxChoice* m_videoChoice;
    wxStaticText* m_tunerText;
    wxChoice* m_tunerChoice;
    wxStaticText* m_audioText;
    wxChoice* m_audioChoice;

private:
    const CUpgradeSetup* m_setup;
};

class CSelectHardwareStep : public CUpgradeStep
{
public:
    wxWindow* CreatePanel(wxWindow* parent) override;
    StepMove GetNextStep() override;
    StepMove GetPreviousStep() override;
    bool IsPreviousEnabled() override;
    bool IsNextEnabled() override;

    wxDECLARE_DYNAMIC_CLASS(CSelectHardwareStep);

private:
    SelectHardwarePanel* m_hardwarePanel = nullptr;
};

// The table index that a choice filled by CBuildInfo::FillChoice holds for its selected item;
// -1 with nothing selected.
int SelectedIndex(const wxChoice* choice);
