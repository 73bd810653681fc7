// The last step: how the run ended: the outcome of a recovery, or the result of each module.
// A program-from-file run with "-fast" closes the program from here by itself.
#pragma once

#include "wizard/gui/UpgradeStep.h"

class CUpgradeSetup;

class CFinishedStep : public CUpgradeStep
{
public:
    wxWindow* CreatePanel(wxWindow* parent) override;
    StepMove GetPreviousStep() override;
    bool IsPreviousEnabled() override;

    wxDECLARE_DYNAMIC_CLASS(CFinishedStep);
};

// Whether the summary shows the table of results: whenever a loader reported, and for a
// selection that no loader reported on.
bool ShowsResultTable(const CUpgradeSetup& setup);
// The closing note after a main load that left the unit without its user settings: where the
// snapshot is and how to bring the settings back. Empty when there is nothing to say.
wxString SnapshotNote(const CUpgradeSetup& setup);
// The note after a main load that left the unit in its boot ROM (UnitLeftInBootRom): what brings
// it back, the file to give again or the model and boards to choose. Empty for any other run.
wxString BootRomNote(const CUpgradeSetup& setup);
