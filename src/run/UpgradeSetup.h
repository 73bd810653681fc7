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

class CUpgradeSetup
{
public:
    CUpgradeSetup();
    virtual ~CUpgradeSetup();

    CUpgradeSetup(const CUpgradeSetup&) = delete;
    CUpgradeSetup& operator=(const CUpgradeSetup&) = delete;

    // Clears what one detection found; options, port and image sets stay.
    void Reset();
    // Reads the options; false ends the program, error telling the user why (CommandLine.cpp).
    bool ParseCommandLine(const wxArrayString& args, CCommandLineError& error);
    // Chooses the images for m_target and records their versions in it (SelectImages.cpp).
    bool SelectImages();

    bool m_logSettings;
    bool m_fast;
    bool m_auto;
    bool m_fromFile;
    wxString m_forcedModel;
    wxString m_commandLinePort;
    wxString m_portName;
    // The wire trace the run's ports report to (-trace, --trace); none when not asked for. Before
    // m_port, so that the port closes while its trace is still there. Reset leaves it.
    std::unique_ptr<CWireTrace> m_trace;
    std::unique_ptr<CComPort> m_port; // the open port to the unit; Reset leaves it
    PortsCheck m_portsCheck; // the ports tried, checked when no unit answered; Reset clears it
    bool m_recoveryMode;
    bool m_redetect;
    CBuildInfo m_detected;
    CBuildInfo m_target;
    bool m_selected[MODULE_COUNT];
    ModuleResult m_results[MODULE_COUNT]; // None until the module's load has run
    // The version each loaded module reported when the unit was asked after the loads; empty when
    // it was not asked or gave none.
    wxString m_versionsAfter[MODULE_COUNT];
    bool m_mainLoaded;
    wxString m_serialNumber;  // the unit's serial number as the detection read it; empty: not read
    CUnitSettings m_settings; // the unit's user settings kept across the main load; Reset restores the defaults
    // The journal of the unit's settings while it is open (the unit may not have them all back),
    // or the snapshot a settings restore came from; empty when none needs naming.
    wxString m_snapshotPath;
    SettingsFileAction m_settingsAction = SettingsFileAction::None; // from the command line; Reset leaves it
    wxString m_settingsFile;                                         // its file
    CUnitSettings::Values m_settingsFromFile; // what "-restore-settings" read, checked before the run
    CUserText m_settingsResult; // the "User settings" row of the summary; empty when no settings run ended
    // The settings did what was asked: a settings run did its whole job, a main load brought every
    // setting back (or the user declined its snapshot).
    bool m_settingsOk = false;
    CUpgradeDataMCU m_mcuData;
    CUpgradeDataDSP m_dspData;
    CUpgradeDataGX40 m_gx40Data;
    CUpgradeDataGX40B m_gx40bData;
};
