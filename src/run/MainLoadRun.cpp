// The main load's sequence in the run: the user settings read and kept on disk, the main loader
// program started through the running firmware (or, for a unit in recovery mode, through its boot
// ROM), the image, the power-cycle question and recovery attempts, the settings written back.
#include "run/MainLoadRun.h"

#include "loaders/BootMode.h"
#include "loaders/MainLoad.h"
#include "loaders/PortRegain.h"
#include "loaders/Transfer.h"
#include "run/RunDecisions.h"
#include "run/UpgradeSetup.h"
#include "serial/ComPort.h"
#include "serial/UnitProtocol.h"
#include "settings/SettingsFile.h"
#include "settings/SettingsSnapshot.h"

#include <wx/intl.h>
#include <wx/log.h>

namespace
{
// The unit's settings need a moment after the last one was written back.
const unsigned AFTER_RESTORE_MS = 1000;

SnapshotFolders FoldersOf(const MainLoadOptions& options)
{
    SnapshotFolders folders;
    folders.local = options.snapshotDirectory;
    folders.user = options.userSnapshotDirectory;
    return folders;
}

// Reads the unit's settings and keeps them in a snapshot. A port lost meanwhile (the unit itself
// is untouched: nothing was loaded yet) is awaited and the settings read again; false when it did
// not come back, and nothing may be loaded then.
bool SaveSettings(CComPort& port, CLoadHost& host, CUpgradeSetup& setup, const MainLoadOptions& options)
{
    wxString serial;
    for (;;)
    {
        setup.m_settings.Retrieve(port, host, setup.m_detected.m_mainVersion, setup.m_logSettings);
        if (setup.m_settings.GetReportedCount() > 0 && !port.Lost())
            serial = QueryUnit(port, "Main.Serial", QUERY_TIMEOUT_MS);
        if (!port.Lost())
            break;
        if (!RegainPort(port, host))
            return false;
    }
    // A retrieval that heard nothing holds only the defaults table: as a snapshot it would pass for
    // the unit's own settings and, being the newest, hide a real one.
    if (setup.m_settings.GetReportedCount() == 0)
    {
        wxLogMessage("no snapshot of the user settings: the unit reported none");
        return true;
    }
    // Kept on disk until the settings are back in the unit: a crash of the PC during the load
    // would otherwise lose them.
    const wxString path = WriteSnapshots(setup.m_settings, serial, wxDateTime::Now(), FoldersOf(options));
    if (!path.empty())
        setup.m_snapshotPath = path;
    return true;
}

// For a load that could not read the unit's settings first (a unit in recovery mode, or a
// retrieval that heard nothing): the newest snapshot of the unit that answers now, written back
// when the host agrees. Sets the settings result; the snapshot stays named when it was not written
// back. True when the settings were sent.
bool RestoreFromSnapshot(CComPort& port, CLoadHost& host, CUpgradeSetup& setup, const MainLoadOptions& options)
{
    wxString serial = QueryUnit(port, "Main.Serial", QUERY_TIMEOUT_MS);
    while (port.Lost() && RegainPort(port, host))
        serial = QueryUnit(port, "Main.Serial", QUERY_TIMEOUT_MS);
    if (serial.empty())
    {
        wxLogMessage("no user settings restored: the unit did not give its serial number");
        return false;
    }
    SnapshotFile snapshot;
    if (!FindUnitSnapshot(FoldersOf(options), serial, snapshot))
        return false;
    setup.m_snapshotPath = snapshot.path;
    if (!host.AskRestoreSettings(snapshot.path, snapshot.time.Format("%Y-%m-%d %H:%M:%S")))
    {
        wxLogMessage("restore of the snapshot declined");
        RecordSnapshotNotRestored(setup, true);
        return false;
    }
    CUnitSettings::Values values;
    SettingsFileProblem problem;
    if (!ReadSettingsFile(snapshot.path, values, problem))
    {
        wxLogMessage("cannot read the snapshot %s", problem.Describe().english);
        RecordSnapshotNotRestored(setup, false);
        return false;
    }
    SettingsRestoreResult result;
    do
    {
        host.SetMessage(_("Restoring user settings..."));
        host.SetProgress(0);
        result = RestoreSettings(port, host, values, setup.m_logSettings);
        // Setting a value twice does no harm: after a lost port every setting goes again.
    } while (port.Lost() && RegainPort(port, host));
    if (result.cancelled || host.IsCancelled())
        return true;
    RecordSnapshotRestore(setup, snapshot.path, result);
    wxLogMessage("user settings: %s", setup.m_settingsResult.english);
    if (setup.m_settingsOk)
        setup.m_snapshotPath.clear();
    return true;
}

bool PortOpen(const CUpgradeSetup& setup)
{
    return setup.m_port != nullptr && setup.m_port->IsOpen();
}
} // namespace

MainLoadOptions FrontEndMainLoadOptions()
{
    MainLoadOptions options;
    options.userSnapshotDirectory = UserSnapshotFolder();
    return options;
}

MainLoadEnd RunMainLoad(CComPort& port, CLoadHost& host, CUpgradeSetup& setup, const MainLoadOptions& options)
{
    const uint8_t* image = static_cast<const uint8_t*>(setup.m_mcuData.GetImageData(0));
    const size_t length = setup.m_mcuData.GetImageSize(0);
    ModuleResult& result = setup.m_results[MODULE_MAIN];
    // Whatever ends the load before its first attempt has its result, and the run counts it as a
    // failed module.
    result = ModuleResult::LoadError;
    const bool keepSettings = !setup.m_recoveryMode && !setup.m_fast;
    if (setup.m_recoveryMode)
    {
        wxLogMessage("start main recover");
        result = LoadViaBootMode(port, host, image, length);
    }
    else
    {
        wxLogMessage("start main upgrade");
        if (keepSettings && !SaveSettings(port, host, setup, options))
        {
            wxLogMessage("main firmware not loaded: the port did not come back");
            return MainLoadEnd::Summary;
        }
        result = LoadMainFirmware(port, host, image, length);
    }

    while (result != ModuleResult::ProgramOk)
    {
        // A power cycle cannot help while the port itself is gone: the port first, then the
        // question.
        if (port.Lost() && !RegainPort(port, host))
        {
            wxLogMessage("retry canceled");
            return MainLoadEnd::Summary;
        }
        if (host.IsCancelled() || !host.AskPowerCycle())
        {
            wxLogMessage("retry canceled");
            return MainLoadEnd::Summary;
        }
        wxLogMessage("retry selected");
        result = RecoverLoad(port, host, image, length, setup.m_detected.m_mainVersion);
    }

    setup.m_mainLoaded = true;
    ResetLink(port, host);

    const bool settingsRead = keepSettings && setup.m_settings.GetReportedCount() > 0;
    bool restored = false;
    if (!setup.m_fast && !settingsRead && !host.IsCancelled())
        restored = RestoreFromSnapshot(port, host, setup, options);
    if (keepSettings && !restored)
    {
        do
        {
            host.SetMessage(_("Restoring user settings..."));
            setup.m_settings.Restore(port, host, setup.m_logSettings);
            // Setting a value twice does no harm: after a lost port every setting goes again.
        } while (port.Lost() && RegainPort(port, host));
        RecordMainLoadSettings(setup, setup.m_settings);
        wxLogMessage("user settings: %s", setup.m_settingsResult.english);
        restored = true;
    }
    if (restored)
        host.Pause(AFTER_RESTORE_MS);

    if (setup.m_recoveryMode)
        return MainLoadEnd::Summary;
    return setup.m_redetect ? MainLoadEnd::Redetect : MainLoadEnd::NextStep;
}

MainLoadEnd RunMainLoad(CLoadHost& host, CUpgradeSetup& setup, const MainLoadOptions& options)
{
    if (!PortOpen(setup))
    {
        wxLogMessage("start main upgrade");
        wxLogMessage("no port open to the unit");
        setup.m_results[MODULE_MAIN] = ModuleResult::LoadError;
        return MainLoadEnd::Summary;
    }
    return RunMainLoad(*setup.m_port, host, setup, options);
}
