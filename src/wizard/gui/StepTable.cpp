/*
 * Fills the table from which the wizard makes its pages. Each entry is a factory, not a page, so a
 * step object comes into being only when its factory is called. The table is indexed by step id,
 * so the order of the Put calls does not matter.
 */
#include <wx/wx.h>

#include "wizard/gui/StepTable.h"

#include "wizard/gui/ComPortStep.h"
#include "wizard/gui/LoadStep.h"
#include "wizard/gui/DetectStep.h"
#include "wizard/gui/FinishedStep.h"
#include "wizard/gui/NotFoundStep.h"
#include "wizard/gui/SelectGX40BConfigStep.h"
#include "wizard/gui/SelectHardwareStep.h"
#include "wizard/gui/SelectUpgradeStep.h"
#include "wizard/gui/WelcomeStep.h"

namespace
{
// Makes a factory for one step class. Each call creates a new object with its default constructor
// and passes ownership to the caller.
template <class Step>
StepFactory Page()
{
    return [] { return std::unique_ptr<CUpgradeStep>(new Step()); };
}

// The id's numeric value is the index, so it must be below RUN_STEP_COUNT. A second Put for the
// same id replaces the first.
void Put(StepFactories& steps, RunStep id, StepFactory factory)
{
    steps[static_cast<size_t>(id)] = std::move(factory);
}
} // namespace

StepFactories ProgramSteps()
{
    // All entries start as empty functions, so an id without a Put below is a step without a page.
    StepFactories steps;
    Put(steps, RunStep::Welcome, Page<CWelcomeStep>());
    Put(steps, RunStep::ComPort, Page<CComPortStep>());
    Put(steps, RunStep::Detect, Page<CDetectStep>());
    Put(steps, RunStep::NotFound, Page<CNotFoundStep>());
    Put(steps, RunStep::SelectHardware, Page<CSelectHardwareStep>());
    Put(steps, RunStep::SelectVideoOptions, Page<CSelectGX40BConfigStep>());
    Put(steps, RunStep::SelectFirmware, Page<CSelectUpgradeStep>());
    Put(steps, RunStep::LoadMain, Page<CUpgradeMCUStep>());
    Put(steps, RunStep::LoadDsp, Page<CUpgradeDSPStep>());
    Put(steps, RunStep::LoadGx40, Page<CUpgradeGX40Step>());
    Put(steps, RunStep::LoadGx40b, Page<CUpgradeGX40BStep>());
    Put(steps, RunStep::SettingsFile, Page<CSettingsFileStep>());
    Put(steps, RunStep::CheckVersions, Page<CCheckVersionsStep>());
    Put(steps, RunStep::Finished, Page<CFinishedStep>());
    return steps;
}
