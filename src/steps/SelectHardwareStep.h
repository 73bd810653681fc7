// Placeholder page until this step is built: says so and does nothing.
#pragma once

#include "steps/PendingStep.h"

class CSelectHardwareStep : public CPendingStep
{
public:
    CSelectHardwareStep();

    wxDECLARE_DYNAMIC_CLASS(CSelectHardwareStep);
};
