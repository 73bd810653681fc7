// The state that the wizard's steps hand on to each other during one run.
#pragma once

#include "firmware/UpgradeDataDSP.h"
#include "firmware/UpgradeDataMCU.h"
#include "firmware/UpgradeDataVideo.h"
#include "loaders/ModuleResults.h"
#include "serial/PortDiagnosis.h"
#include "settings/UnitSettings.h"
#include "common/BuildInfo.h"

#include "common/UserText.h"

#include <wx/arrstr.h>

#include <wx/string.h>

#include <memory>

class CComPort;
class CWireTrace;

// A run that keeps a unit's user settings in a file instead of loading firmware.
enum class SettingsFileAction
{
    None,
    Backup,  // "-backup-settings FILE": the unit's settings to the file
    Restore  // "-restore-settings FILE": the file's settings to the unit
};

// Why the command line was refused: a bad option (the help screen tells the valid ones) or a
// file that cannot be used (message names it and the reason).
struct CCommandLineError
{
    bool showHelp = false;
    CUserText message;
};

// The run's state comes in four parts, each written by one owner and read by everyone through
// the whole (a front end gets only a const view of it, from CUnitRun):
// - RunOptions: the command line and the files it names, fixed once read;
// - UnitSession: the connection to the unit and what it says it is, written by detection (and a
//   regained port) only;
// - RunPlan: what the run is to load, written by the choosing steps' Propose/Apply pairs only
//   (and by the command line's files, which are a plan of their own);
// - RunOutcome: what the loads and the check after them did, written by them only, final once
//   the run is over (CUnitRun::EndRun).

// The command line and the files it names: fixed once read.
struct RunOptions
{
    bool m_logSettings = false;
    bool m_fast = false;
    bool m_auto = false;
    // Detection, the choices and every check before a load, with nothing written to the unit
    // (k3xx-flash load --dry-run).
    bool m_dryRun = false;
    bool m_fromFile = false; // a module or a settings run was named by a file option
    // A run from files reads the unit's identity and versions as a fresh detection does, not only
    // its main version and serial number (the bench records them).
    bool m_readWholeUnit = false;
    wxString m_forcedModel;
    // The build a unit in recovery mode gets (k3xx-flash --build), one the loader carries; empty:
    // the user names it on the hardware page.
    wxString m_forcedBuild;
    wxString m_commandLinePort;
    wxString m_mainFile;                      // the main image file ("-mcu FILE"); empty: the carried image
    wxString m_videoFile;                     // the video image file ("-h400 FILE", "-h450 FILE"); empty: none
    SettingsFileAction m_settingsAction = SettingsFileAction::None;
    wxString m_settingsFile;                  // the settings run's file
    CUnitSettings::Values m_settingsFromFile; // what "-restore-settings" read, checked before the run
    // The unit's waits, which every port the run opens carries: the full table unless the tests
    // shortened it (UnitTimingsFor).
    UnitTimings m_unitTimings;
};

// The connection to one unit and what it says it is.
struct UnitSession
{
    UnitSession();
    ~UnitSession();
    UnitSession(const UnitSession&) = delete;
    UnitSession& operator=(const UnitSession&) = delete;

    // Forgets what a detection found; the port, its name and the trace stay.
    void ForgetUnit();

    wxString m_portName;
    // The wire trace the run's ports report to (-trace, --trace); none when not asked for. Before
    // m_port, so that the port closes while its trace is still there.
    std::unique_ptr<CWireTrace> m_trace;
    std::unique_ptr<CComPort> m_port; // the open port to the unit
    PortsCheck m_portsCheck;          // the ports tried, checked when no unit answered
    bool m_recoveryMode = false;
    CBuildInfo m_detected;
    wxString m_serialNumber; // the unit's serial number as the detection read it; empty: not read
};

// What the run is to load: the target build, the modules ticked, the images.
struct RunPlan
{
    // Forgets the choices made for an earlier unit; the images stay.
    void ForgetChoices();

    CBuildInfo m_target;
    bool m_selected[MODULE_COUNT] = {};
    bool m_redetect = false; // the main firmware must change before the boards: read the unit again after it
    CUpgradeDataMCU m_mcuData;
    CUpgradeDataDSP m_dspData;
    CUpgradeDataGX40 m_gx40Data;
    CUpgradeDataGX40B m_gx40bData;
};

// What the loads and the check after them did.
struct RunOutcome
{
    RunOutcome() { Reset(); }
    void Reset();

    ModuleResult m_results[MODULE_COUNT]; // None until the module's load has run
    // The version each loaded module reported when the unit was asked after the loads; empty when
    // it was not asked or gave none.
    wxString m_versionsAfter[MODULE_COUNT];
    bool m_mainLoaded = false;
    // Bytes of the main image went to the unit: its flash was erased, and until a load completes
    // the unit starts in its boot ROM.
    bool m_mainImageBegun = false;
    // Why a module's image file was not loaded into this unit (it is meant for another unit or
    // another board); empty when it was not refused.
    CUserText m_refused[MODULE_COUNT];
    CUnitSettings m_settings; // the unit's user settings kept across the main load
    // The journal of the unit's settings while it is open (the unit may not have them all back),
    // or the snapshot a settings restore came from; empty when none needs naming.
    wxString m_snapshotPath;
    CUserText m_settingsResult; // the "User settings" row of the summary; empty when no settings run ended
    // Where the settings read before the main load are kept once they are all back in the unit:
    // the closed snapshot in the user's folder, and its copy beside log.txt; empty when none.
    wxString m_snapshotSaved;
    wxString m_snapshotCopy;
    // The settings did what was asked: a settings run did its whole job, a main load brought every
    // setting back (or the user declined its snapshot).
    bool m_settingsOk = false;
    // A step's work was cut short by the user (Exit, Ctrl+C): the run did not do all it was asked.
    bool m_cancelled = false;
    // The run is over (its last step's work has ended): only now is the outcome final.
    bool m_over = false;
};

class CUpgradeSetup
{
public:
    CUpgradeSetup();
    virtual ~CUpgradeSetup();

    CUpgradeSetup(const CUpgradeSetup&) = delete;
    CUpgradeSetup& operator=(const CUpgradeSetup&) = delete;

    // Forgets what a detection found, the choices made for it and what the run did; the options,
    // the port and the images stay.
    void Reset();
    // Reads the options; false ends the program, error telling the user why (CommandLine.cpp).
    bool ParseCommandLine(const wxArrayString& args, CCommandLineError& error);
    // Chooses the images for the plan's target and records their versions in it (SelectImages.cpp).
    bool SelectImages();

    RunOptions m_options;
    UnitSession m_session;
    RunPlan m_plan;
    RunOutcome m_outcome;
};
