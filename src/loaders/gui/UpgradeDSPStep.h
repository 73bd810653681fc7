// The DSP board's loader step: a page with message and bar, and the load of the DSP images,
// repeated as long as the user asks for another attempt.
#pragma once

#include "wizard/gui/UpgradeStep.h"

class CUpgradeDSPStep : public CUpgradeStep
{
public:
    bool IsApplicable() override;
    wxWindow* CreatePanel(wxWindow* parent) override;
    ExitCode Entry() override;

    wxDECLARE_DYNAMIC_CLASS(CUpgradeDSPStep);
};
