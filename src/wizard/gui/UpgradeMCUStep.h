// The main microcontroller's step: its page, and a worker that runs the main load with the page
// and message boxes as its host.
#pragma once

#include "wizard/gui/UpgradeStep.h"

class CUpgradeMCUStep : public CUpgradeStep
{
public:
    // The main module is selected, the build must change, or the unit is in recovery mode.
    wxWindow* CreatePanel(wxWindow* parent) override;
    ExitCode Entry() override;

    wxDECLARE_DYNAMIC_CLASS(CUpgradeMCUStep);
};
