// One unit's work in the terminal front end, on a worker thread of its own: detection on its port,
// then a firmware load, or a settings backup or restore, through the same loaders as the wizard.
#pragma once

#include "loaders/ModuleResults.h"
#include "wizard/BuildInfo.h"

#include <wx/string.h>

#include <vector>

class CConsole;
class CTerminalHost;
class CUpgradeSetup;

struct ModuleReport
{
    wxString name; // "main", "DSP", "video"
    ModuleResult result = ModuleResult::None;
};

struct UnitReport
{
    wxString port;
    bool found = false;
    bool recoveryMode = false;
    wxString serial;
    CBuildInfo detected;
    std::vector<ModuleReport> modules;
    // Why the unit failed besides its modules' results (empty when it did not).
    wxString problem;
    wxString settingsResult;   // "Saved (...)", "Restored (...)", "Incomplete (...)"...
    wxString snapshotPath;     // where the settings were kept during a main load
    bool cancelled = false;    // Ctrl+C ended the unit's work early
    // The run's one rule of success (RunSucceeded) as the work ended; a detection has no loads.
    bool runSucceeded = true;
    // "video not loaded: <why>" for each module the run was asked to load and did not get to.
    std::vector<wxString> notLoaded;

    // A unit was found, the run succeeded by the rule both front ends share, nothing else wrong.
    bool Succeeded() const;
};

// The carried modules the command line picks; none picked: those not current, as the wizard ticks them.
struct ModulePicks
{
    bool main = false;
    bool dsp = false;
    bool video = false;

    bool Any() const { return main || dsp || video; }
};

// Finds the unit on the setup's port (m_portName) and reads it as the wizard's detection does:
// everything for a run with carried images, only the main version for a run from files or a
// settings run. False when no unit answered or Ctrl+C came.
bool DetectUnit(CUpgradeSetup& setup, CTerminalHost& host, CConsole& console, int unit, UnitReport& report);

// After DetectUnit: chooses the images for the unit's build (unless the images came from files),
// the modules to load, and loads them one after the other as the wizard's loader steps do.
void LoadUnit(CUpgradeSetup& setup, const ModulePicks& picks, CTerminalHost& host, CConsole& console, int unit,
              UnitReport& report);

// After DetectUnit: the settings backup or restore the setup's command line asks for.
void TransferSettings(CUpgradeSetup& setup, CTerminalHost& host, CConsole& console, int unit, UnitReport& report);
