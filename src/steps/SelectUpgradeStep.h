// Placeholder page until this step is built: says so and does nothing.
#pragma once

#include "steps/PendingStep.h"

class CSelectUpgradeStep : public CPendingStep
{
public:
    CSelectUpgradeStep();

    wxDECLARE_DYNAMIC_CLASS(CSelectUpgradeStep);
};
