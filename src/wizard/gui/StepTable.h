// The wizard's pages, one factory for each step of the run.
#pragma once

#include "run/RunSteps.h"

#include <array>
#include <functional>
#include <memory>

class CUpgradeStep;

using StepFactory = std::function<std::unique_ptr<CUpgradeStep>()>;
// By step id; an empty factory is a step without a page, passed over.
using StepFactories = std::array<StepFactory, RUN_STEP_COUNT>;

// The program's own pages.
StepFactories ProgramSteps();
