/*
 * Builds the list of step class names from wxWidgets run-time class information, so that a renamed
 * class cannot leave a stale name behind.
 */
#include <wx/wx.h>

#include "steps/StepTable.h"

#include "loaders/UpgradeDSPStep.h"
#include "loaders/UpgradeGX40BStep.h"
#include "loaders/UpgradeGX40Step.h"
#include "loaders/UpgradeMCUStep.h"
#include "loaders/SettingsFileStep.h"
#include "steps/ComPortStep.h"
#include "steps/DetectStep.h"
#include "steps/FinishedStep.h"
#include "steps/NotFoundStep.h"
#include "steps/SelectGX40BConfigStep.h"
#include "steps/SelectHardwareStep.h"
#include "steps/SelectUpgradeStep.h"
#include "steps/WelcomeStep.h"

wxArrayString GetStepClassNames()
{
    // Taken from the classes' own run-time information, which also makes the linker keep every
    // step class: the wizard creates them by name only.
    const wxClassInfo* const classes[] = {
        wxCLASSINFO(CWelcomeStep),        wxCLASSINFO(CComPortStep),           wxCLASSINFO(CDetectStep),
        wxCLASSINFO(CNotFoundStep),       wxCLASSINFO(CSelectHardwareStep),    wxCLASSINFO(CSelectGX40BConfigStep),
        wxCLASSINFO(CSelectUpgradeStep),  wxCLASSINFO(CUpgradeMCUStep),        wxCLASSINFO(CUpgradeDSPStep),
        wxCLASSINFO(CUpgradeGX40Step),    wxCLASSINFO(CUpgradeGX40BStep),      wxCLASSINFO(CSettingsFileStep),
        wxCLASSINFO(CFinishedStep),
    };
    // The names keep the array's order, and a name's position is its step index, counted from
    // zero: CDetectStep is 2 and CNotFoundStep 3. Inserting or moving a class shifts the steps
    // after it.
    wxArrayString names;
    for (const wxClassInfo* info : classes)
        names.push_back(info->GetClassName());
    return names;
}
