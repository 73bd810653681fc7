#include <wx/wx.h>

#include "steps/gui/StepTable.h"

#include "loaders/gui/UpgradeDSPStep.h"
#include "loaders/gui/UpgradeGX40BStep.h"
#include "loaders/gui/UpgradeGX40Step.h"
#include "loaders/gui/UpgradeMCUStep.h"
#include "loaders/gui/SettingsFileStep.h"
#include "steps/gui/ComPortStep.h"
#include "steps/gui/DetectStep.h"
#include "steps/gui/FinishedStep.h"
#include "steps/gui/NotFoundStep.h"
#include "steps/gui/SelectGX40BConfigStep.h"
#include "steps/gui/SelectHardwareStep.h"
#include "steps/gui/SelectUpgradeStep.h"
#include "steps/gui/WelcomeStep.h"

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
    wxArrayString names;
    for (const wxClassInfo* info : classes)
        names.push_back(info->GetClassName());
    return names;
}
