// The step of a "-backup-settings" or "-restore-settings" run: its page, and a worker that moves
// the unit's user settings between the unit and the file named on the command line.
#pragma once

#include "wizard/gui/UpgradeStep.h"

class CSettingsFileStep : public CUpgradeStep
{
public:
    // Only in a settings run.
    wxWindow* CreatePanel(wxWindow* parent) override;
    ExitCode Entry() override;

    wxDECLARE_DYNAMIC_CLASS(CSettingsFileStep);
};
