// Placeholder page until this step is built: says so and does nothing.
#pragma once

#include "steps/PendingStep.h"

class CDetectStep : public CPendingStep
{
public:
    CDetectStep();

    wxDECLARE_DYNAMIC_CLASS(CDetectStep);
};
