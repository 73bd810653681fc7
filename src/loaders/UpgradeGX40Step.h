// Placeholder page until this step is built: says so and does nothing.
#pragma once

#include "steps/PendingStep.h"

class CUpgradeGX40Step : public CPendingStep
{
public:
    CUpgradeGX40Step();

    wxDECLARE_DYNAMIC_CLASS(CUpgradeGX40Step);
};
