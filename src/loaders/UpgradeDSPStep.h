// Placeholder page until this step is built: says so and does nothing.
#pragma once

#include "steps/PendingStep.h"

class CUpgradeDSPStep : public CPendingStep
{
public:
    CUpgradeDSPStep();

    wxDECLARE_DYNAMIC_CLASS(CUpgradeDSPStep);
};
