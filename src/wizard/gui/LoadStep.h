// The one page of every step that works with the unit after the choices: the main load, the board
// loads, the settings transfer and the check of the versions. Its step id says which work it runs
// and which text it shows (the run's table, WorkOfStep); the page is a message and a bar.
#pragma once

#include "run/RunSteps.h"
#include "wizard/gui/UpgradeStep.h"

#include <wx/string.h>

class CUnitRun;
class SimplePanel;
class wxWindow;

class CLoadStep : public CUpgradeStep
{
public:
    wxWindow* CreatePanel(wxWindow* parent) override;
    // The run's work of the step's id with the page as its host; then, unless the wizard has left
    // the step, the step finishes with the run's move.
    ExitCode Entry() override;

    wxDECLARE_DYNAMIC_CLASS(CLoadStep);
};

// The step list names each load step by its own class, so that a test may put a stand-in in the
// place of one; each is the one page above.
#define K3XX_LOAD_STEP(name)                                                                                           \
    class name : public CLoadStep                                                                                      \
    {                                                                                                                  \
        wxDECLARE_DYNAMIC_CLASS(name);                                                                                 \
    }
K3XX_LOAD_STEP(CUpgradeMCUStep);    // the main firmware
K3XX_LOAD_STEP(CUpgradeDSPStep);    // the DSP board
K3XX_LOAD_STEP(CUpgradeGX40Step);   // the H400 video board
K3XX_LOAD_STEP(CUpgradeGX40BStep);  // the H420 and H450 video boards
K3XX_LOAD_STEP(CSettingsFileStep);  // a "-backup-settings" or "-restore-settings" run
K3XX_LOAD_STEP(CCheckVersionsStep); // the unit asked which versions it runs after the loads
#undef K3XX_LOAD_STEP

// The standard page with message, bar and the bar's percent and time left shown, the message set.
SimplePanel* CreateLoadPage(wxWindow* parent, const wxString& message);
// The top of a module's load page: "Module 2 of 3" and the warning not to switch the unit off or
// unplug the cable; empty for a step that loads no module.
wxString LoadPageHeading(const LoadPosition& position);
