// Placeholder page until this step is built: says so and does nothing.
#pragma once

#include "steps/PendingStep.h"

class CNotFoundStep : public CPendingStep
{
public:
    CNotFoundStep();

    wxDECLARE_DYNAMIC_CLASS(CNotFoundStep);
};
