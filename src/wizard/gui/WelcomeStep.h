// Step 0: greets the user; skipped when the run starts by itself or programs from files.
#pragma once

#include "wizard/gui/UpgradeStep.h"

class CWelcomeStep : public CUpgradeStep
{
public:
    wxWindow* CreatePanel(wxWindow* parent) override;
    bool IsNextEnabled() override;

    wxDECLARE_DYNAMIC_CLASS(CWelcomeStep);
};
