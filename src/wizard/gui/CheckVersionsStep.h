// After the loads: a page with message and bar while the unit is asked which versions it runs.
#pragma once

#include "wizard/gui/UpgradeStep.h"

class CCheckVersionsStep : public CUpgradeStep
{
public:
    wxWindow* CreatePanel(wxWindow* parent) override;
    ExitCode Entry() override;

    wxDECLARE_DYNAMIC_CLASS(CCheckVersionsStep);
};
