// Placeholder page until this step is built: says so and does nothing.
#pragma once

#include "steps/PendingStep.h"

class CFinishedStep : public CPendingStep
{
public:
    CFinishedStep();

    // The last page: nothing follows it.
    bool IsNextEnabled() override;

    wxDECLARE_DYNAMIC_CLASS(CFinishedStep);
};
