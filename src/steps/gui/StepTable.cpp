/*
 * Builds the table from which the wizard makes its pages: one factory per RunStep, stored at the
 * position given by the step's enum value. No step object exists until its factory is called, and
 * each call makes a new one.
 */
#include <wx/wx.h>

#include "steps/gui/StepTable.h"

#include "loaders/gui/SettingsFileStep.h"
#include "loaders/gui/UpgradeDSPStep.h"
#include "loaders/gui/UpgradeGX40BStep.h"
#include "loaders/gui/UpgradeGX40Step.h"
#include "loaders/gui/UpgradeMCUStep.h"
#include "steps/gui/ComPortStep.h"
#include "steps/gui/DetectStep.h"
#include "steps/gui/FinishedStep.h"
#include "steps/gui/NotFoundStep.h"
#include "steps/gui/SelectGX40BConfigStep.h"
#include "steps/gui/SelectHardwareStep.h"
#include "steps/gui/SelectUpgradeStep.h"
#include "steps/gui/WelcomeStep.h"

namespace
{
template <class Step>
StepFactory Page()
{
    // The lambda captures nothing, so it can outlive this function; the caller gets sole ownership
    // of the step.
    return [] { return std::unique_ptr<CUpgradeStep>(new Step()); };
}

// The position comes from id, not from the order of the calls, so the lines in ProgramSteps can be
// reordered freely. A second Put for one id would replace the first.
void Put(StepFactories& steps, RunStep id, StepFactory factory)
{
    steps[static_cast<size_t>(id)] = std::move(factory);
}
} // namespace

StepFactories ProgramSteps()
{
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
    Put(steps, RunStep::Finished, Page<CFinishedStep>());
    return steps;
}
