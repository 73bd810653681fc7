// The main microcontroller's load, without windows: the normal path through the running
// firmware, the boot ROM path for a unit in recovery mode, the recovery attempt after a power
// cycle, and the whole sequence around them with the user settings saved and written back.
#pragma once

#include "loaders/LoadHost.h"

#include <wx/string.h>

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

// The normal path: "Main.Upgrade=Boot", the main loader program, then ProgramImage. Sets the
// main result ("Error" when the loader program did not start).
bool LoadMainFirmware(CComPort& port, CLoadHost& host, CUpgradeSetup& setup);

// The chosen, stamped main image in 1024-byte blocks from the top of memory down, at most 8 of
// them unacknowledged, then the unit's CRC-32. Sets the main result.
bool ProgramImage(CComPort& port, CLoadHost& host, CUpgradeSetup& setup);

// The boot ROM path, the port at 9600 bit/s: version, 115200 bit/s, ID check, status, the
// first-stage program and the main loader program through it, then ProgramImage.
bool LoadViaBootMode(CComPort& port, CLoadHost& host, CUpgradeSetup& setup);

// Whether the boot ROM listens: the bit-rate adjustment at 9600 bit/s and its status.
bool SyncBootMode(CComPort& port, CLoadHost& host);

// The attempt after a power cycle: the boot ROM path if the boot ROM answers, else the normal
// path if an earlier-family unit (K2x0) answers. Sets the main result.
bool RecoverLoad(CComPort& port, CLoadHost& host, CUpgradeSetup& setup);

// The main loader step's work: settings retrieved (and written to a snapshot file), the load,
// the power-cycle question and recovery attempts until a load succeeds or the user gives up,
// the link reset and the settings written back. A load that could not read the settings first (a
// unit in recovery mode, or a retrieval that heard nothing) offers the newest snapshot of the
// unit's serial number instead (host.AskRestoreSettings). The fast mode leaves the settings alone.
MainLoadEnd RunMainLoad(CComPort& port, CLoadHost& host, CUpgradeSetup& setup,
                        const MainLoadOptions& options = MainLoadOptions());
