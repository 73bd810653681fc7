// The main loader's image transfer and the sequence around it. The main loader program, once it
// has announced itself ("Main.Upgrade=MCU"), takes the 192 KiB image in 1024-byte blocks from the
// top of memory (0xFFFFF) down, acknowledges each with "OK" once it has programmed it, and sends
// the CRC-32 of the whole image, most significant byte first.
#include "loaders/MainLoad.h"

#include "firmware/FirmwareData.h"
#include "loaders/ModuleResults.h"
#include "loaders/Transfer.h"
#include "loaders/UnitDetection.h"
#include "serial/ComPort.h"
#include "serial/UnitProtocol.h"
#include "settings/SettingsFile.h"
#include "settings/SettingsSnapshot.h"
#include "run/RunDecisions.h"
#include "run/UpgradeSetup.h"

#include <wx/filefn.h>
#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/log.h>

#include <vector>

namespace
{
const char* const MAIN_ANNOUNCEMENT = "^Main\\.Upgrade=MCU$";

const size_t BLOCK_SIZE = 1024;
const unsigned WINDOW_BLOCKS = 8;
// The loader acknowledges a block once it has programmed it.
const int BLOCK_ACK_TIMEOUT_MS = 10000;
const int CHECKSUM_TIMEOUT_MS = 10000;

// An earlier-family unit after a power cycle: its firmware still runs and takes the normal path.
const char* const EARLIER_FAMILY_MODEL = "^Main\\.Model=K2.0$";
const int EARLIER_FAMILY_TIMEOUT_MS = 1000;
const int QUERY_TIMEOUT_MS = 500;

// The unit's settings need a moment after the last one was written back.
const unsigned AFTER_RESTORE_MS = 1000;

// Snapshots kept per unit in the user's folder.
const size_t KEPT_SNAPSHOTS = 20;

void SetMainResult(CUpgradeSetup& setup, const char* text)
{
    setup.m_results[MODULE_MAIN] = text;
}

// The folders where this unit's snapshots are kept and looked for.
std::vector<wxString> SnapshotFolders(const MainLoadOptions& options)
{
    std::vector<wxString> folders;
    for (const wxString& folder : {options.userSnapshotDirectory, options.snapshotDirectory})
    {
        if (!folder.empty())
            folders.push_back(folder);
    }
    return folders;
}

// Writes the snapshot into folder (made when missing); its path, or empty when it failed.
wxString WriteSnapshotInto(const wxString& folder, const CUnitSettings& settings, const wxString& name)
{
    if (!wxFileName::DirExists(folder) && !wxFileName::Mkdir(folder, wxS_DIR_DEFAULT, wxPATH_MKDIR_FULL))
    {
        wxLogMessage("could not make the folder %s", folder);
        return wxString();
    }
    const wxString path = wxFileName(folder, name).GetFullPath();
    if (!WriteSettingsSnapshot(settings, path))
    {
        wxLogMessage("could not save user settings to %s", path);
        return wxString();
    }
    wxLogMessage("user settings saved to %s", path);
    return path;
}

void SaveSettings(CComPort& port, CLoadHost& host, CUpgradeSetup& setup, const MainLoadOptions& options)
{
    setup.m_settings.Retrieve(port, host, setup.m_detected.m_mainVersion, setup.m_logSettings);
    // A retrieval that heard nothing holds only the defaults table: as a snapshot it would pass for
    // the unit's own settings and, being the newest, hide a real one.
    if (setup.m_settings.GetReportedCount() == 0)
    {
        wxLogMessage("no snapshot of the user settings: the unit reported none");
        return;
    }
    // Kept on disk until the settings are back in the unit: a crash of the PC during the load
    // would otherwise lose them. The copy in the user's own folder is found by a later run started
    // from anywhere; the one beside log.txt is where the user looks.
    const wxString serial = QueryUnit(port, "Main.Serial", QUERY_TIMEOUT_MS);
    const wxString name = SettingsSnapshotName(serial, wxDateTime::Now());
    if (!options.userSnapshotDirectory.empty() &&
        !WriteSnapshotInto(options.userSnapshotDirectory, setup.m_settings, name).empty() && !serial.empty())
        PruneSnapshots(options.userSnapshotDirectory, serial, KEPT_SNAPSHOTS);
    const wxString path = WriteSnapshotInto(options.snapshotDirectory, setup.m_settings, name);
    if (!path.empty())
        setup.m_snapshotPath = path;
    else if (!options.userSnapshotDirectory.empty())
        setup.m_snapshotPath = wxFileName(options.userSnapshotDirectory, name).GetFullPath();
}

// For a load that could not read the unit's settings first (a unit in recovery mode, or a
// retrieval that heard nothing): the newest snapshot of the unit that answers now, written back
// when the host agrees. Sets the settings result; the snapshot stays named when it was not written
// back. True when the settings were sent.
bool RestoreFromSnapshot(CComPort& port, CLoadHost& host, CUpgradeSetup& setup, const MainLoadOptions& options)
{
    const wxString serial = QueryUnit(port, "Main.Serial", QUERY_TIMEOUT_MS);
    if (serial.empty())
    {
        wxLogMessage("no user settings restored: the unit did not give its serial number");
        return false;
    }
    SnapshotFile snapshot;
    if (!FindNewestSnapshot(SnapshotFolders(options), serial, snapshot))
    {
        wxLogMessage("no snapshot of the user settings of %s", serial);
        return false;
    }
    wxLogMessage("snapshot of the user settings of %s: %s", serial, snapshot.path);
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
    host.SetMessage(_("Restoring user settings..."));
    host.SetProgress(0);
    const SettingsRestoreResult result = RestoreSettings(port, host, values, setup.m_logSettings);
    if (result.cancelled || host.IsCancelled())
        return true;
    RecordSnapshotRestore(setup, snapshot.path, result);
    wxLogMessage("user settings: %s", setup.m_settingsResult.english);
    if (setup.m_settingsOk)
        setup.m_snapshotPath.clear();
    return true;
}
} // namespace

bool LoadMainFirmware(CComPort& port, CLoadHost& host, CUpgradeSetup& setup)
{
    // Whatever an earlier exchange left unread would run into the unit's confirmation line.
    port.PurgeInput();
    if (!DownloadLoader(port, host, MAIN_LOADER_PROGRAM, MAIN_LOADER_PROGRAM_SIZE, MAIN_ANNOUNCEMENT))
    {
        SetMainResult(setup, module_result::LOAD_ERROR);
        return false;
    }
    return ProgramImage(port, host, setup);
}

bool ProgramImage(CComPort& port, CLoadHost& host, CUpgradeSetup& setup)
{
    const size_t length = setup.m_mcuData.GetImageSize(0);
    const uint8_t* data = static_cast<const uint8_t*>(setup.m_mcuData.GetImageData(0));
    if (data == nullptr)
    {
        // Nothing chosen: no block goes out, and the checksum that never comes fails the load.
        wxLogMessage("no main image chosen");
    }
    const size_t sendLength = data != nullptr ? length : 0;

    const WireResult sent = SendBlocks(port, host, data, sendLength, BLOCK_SIZE, WINDOW_BLOCKS * BLOCK_SIZE,
                                       BLOCK_ACK_TIMEOUT_MS, BlockOrder::FromTop);
    if (sent.status == WireStatus::Cancelled)
    {
        wxLogMessage("main load cancelled");
        SetMainResult(setup, module_result::PROGRAM_ERROR);
        return false;
    }
    if (!sent.Ok())
    {
        wxLogMessage("block %u: %s", sent.index, DescribeWireStatus(sent.status));
        wxLogMessage("programming error");
        SetMainResult(setup, module_result::PROGRAM_ERROR);
        return false;
    }
    wxLogMessage("program OK");

    const WireResult checksum = VerifyChecksum(port, host, Crc32(data, sendLength), CHECKSUM_TIMEOUT_MS);
    if (checksum.status == WireStatus::Cancelled)
    {
        wxLogMessage("main load cancelled");
        SetMainResult(setup, module_result::CHECKSUM_ERROR);
        return false;
    }
    if (!checksum.Ok())
    {
        wxLogMessage("checksum error");
        SetMainResult(setup, module_result::CHECKSUM_ERROR);
        return false;
    }
    wxLogMessage("checksum OK");
    wxLogMessage("main upgrade completed successfully");
    SetMainResult(setup, module_result::PROGRAM_OK);
    host.SetMessage(_("Main Firmware Loaded Successfully"));
    host.SetProgress(100);
    return true;
}

bool RecoverLoad(CComPort& port, CLoadHost& host, CUpgradeSetup& setup)
{
    if (SyncBootMode(port, host))
        return LoadViaBootMode(port, host, setup);

    AskModel(port);
    if (WaitForReply(port, host, EARLIER_FAMILY_MODEL, EARLIER_FAMILY_TIMEOUT_MS).Ok())
    {
        setup.m_detected.m_mainVersion = QueryUnit(port, "Main.Version", QUERY_TIMEOUT_MS);
        wxLogMessage("main version found: %s", setup.m_detected.m_mainVersion);
        return LoadMainFirmware(port, host, setup);
    }
    SetMainResult(setup, module_result::LOAD_ERROR);
    return false;
}

MainLoadOptions FrontEndMainLoadOptions()
{
    MainLoadOptions options;
    options.userSnapshotDirectory = UserSnapshotFolder();
    return options;
}

MainLoadEnd RunMainLoad(CComPort& port, CLoadHost& host, CUpgradeSetup& setup, const MainLoadOptions& options)
{
    const bool keepSettings = !setup.m_recoveryMode && !setup.m_fast;
    bool loaded = false;
    if (setup.m_recoveryMode)
    {
        wxLogMessage("start main recover");
        loaded = LoadViaBootMode(port, host, setup);
    }
    else
    {
        wxLogMessage("start main upgrade");
        if (keepSettings)
            SaveSettings(port, host, setup, options);
        loaded = LoadMainFirmware(port, host, setup);
    }

    while (!loaded)
    {
        if (host.IsCancelled() || !host.AskPowerCycle())
        {
            wxLogMessage("retry canceled");
            return MainLoadEnd::Summary;
        }
        wxLogMessage("retry selected");
        loaded = RecoverLoad(port, host, setup);
    }

    setup.m_mainLoaded = true;
    ResetLink(port, host);

    const bool settingsRead = keepSettings && setup.m_settings.GetReportedCount() > 0;
    bool restored = false;
    if (!setup.m_fast && !settingsRead && !host.IsCancelled())
        restored = RestoreFromSnapshot(port, host, setup, options);
    if (keepSettings && !restored)
    {
        host.SetMessage(_("Restoring user settings..."));
        setup.m_settings.Restore(port, host, setup.m_logSettings);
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
