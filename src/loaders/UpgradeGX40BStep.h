// Placeholder page until this step is built: says so and does nothing.
#pragma once

#include "steps/PendingStep.h"

class CUpgradeGX40BStep : public CPendingStep
{
public:
    CUpgradeGX40BStep();

    wxDECLARE_DYNAMIC_CLASS(CUpgradeGX40BStep);
};
