// Placeholder page until this step is built: says so and does nothing.
#pragma once

#include "steps/PendingStep.h"

class CComPortStep : public CPendingStep
{
public:
    CComPortStep();

    wxDECLARE_DYNAMIC_CLASS(CComPortStep);
};
