// Step 3: no unit answered; the user checks the connection and goes back to the port step.
#pragma once

#include "wizard/gui/UpgradeStep.h"

class CNotFoundStep : public CUpgradeStep
{
public:
    wxWindow* CreatePanel(wxWindow* parent) override;
    StepMove GetPreviousStep() override;
    bool IsPreviousEnabled() override;

    wxDECLARE_DYNAMIC_CLASS(CNotFoundStep);
};
