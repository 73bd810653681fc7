// The main microcontroller's load, without windows: the normal path through the running
// firmware, the boot ROM path for a unit in recovery mode, the recovery attempt after a power
// cycle, and the whole sequence around them with the user settings saved and written back.
#pragma once

#include "loaders/ModuleResults.h"
#include "serial/LoadHost.h"

#include <wx/string.h>

#include <cstddef>
#include <cstdint>

class CComPort;
class CUpgradeSetup;

// Where the wizard goes once the main load has ended.
enum class MainLoadEnd
{
    Summary,   // a recovery-mode load, or the user gave up
    Redetect,  // the build changed: read the unit again
    NextStep   // on to the next loader
};

struct MainLoadOptions
{
    // Where the settings snapshot is written (beside log.txt).
    wxString snapshotDirectory = ".";
    // This user's own folder of snapshots, where a later run started from anywhere finds them;
    // empty: none.
    wxString userSnapshotDirectory;
};

// What both front ends load with: the snapshot beside log.txt and in the user's own folder.
MainLoadOptions FrontEndMainLoadOptions();

// The normal path: "Main.Upgrade=Boot", the main loader program, then ProgramImage with the main
// image (image, length bytes). Error when the loader program did not start; else ProgramImage's
// result.
ModuleResult LoadMainFirmware(CComPort& port, CLoadHost& host, const uint8_t* image, size_t length);

// The attempt after a power cycle: the boot ROM path if the boot ROM answers, else the normal
// path if an earlier-family unit (K2x0) answers, mainVersion then getting the version it gives.
// Error when neither answers.
ModuleResult RecoverLoad(CComPort& port, CLoadHost& host, const uint8_t* image, size_t length,
                         wxString& mainVersion);

// The main loader step's work: settings retrieved (and written to a snapshot file), the load,
// the power-cycle question and recovery attempts until a load succeeds or the user gives up,
// the link reset and the settings written back. A load that could not read the settings first (a
// unit in recovery mode, or a retrieval that heard nothing) offers the newest snapshot of the
// unit's serial number instead (host.AskRestoreSettings). The fast mode leaves the settings alone.
// The main result is Error from the start and then each attempt's own: a load that ends before
// its first attempt is never left without one.
MainLoadEnd RunMainLoad(CComPort& port, CLoadHost& host, CUpgradeSetup& setup,
                        const MainLoadOptions& options = MainLoadOptions());

// The same on the setup's port to the unit. Without an open port: "start main upgrade", "no port
// open to the unit", Error, and the summary (neither a retry nor a power cycle could change that).
MainLoadEnd RunMainLoad(CLoadHost& host, CUpgradeSetup& setup, const MainLoadOptions& options = MainLoadOptions());
