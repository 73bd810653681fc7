// Placeholder page until this step is built: says so and does nothing.
#pragma once

#include "steps/PendingStep.h"

class CSelectGX40BConfigStep : public CPendingStep
{
public:
    CSelectGX40BConfigStep();

    wxDECLARE_DYNAMIC_CLASS(CSelectGX40BConfigStep);
};
