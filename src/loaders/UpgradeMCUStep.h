// Placeholder page until this step is built: says so and does nothing.
#pragma once

#include "steps/PendingStep.h"

class CUpgradeMCUStep : public CPendingStep
{
public:
    CUpgradeMCUStep();

    wxDECLARE_DYNAMIC_CLASS(CUpgradeMCUStep);
};
