// The main load's sequence in the run: the user settings read and kept on disk, the main loader
// program started through the running firmware (or, for a unit in recovery mode, through its boot
// ROM), the image, the power-cycle question and recovery attempts, the settings written back.
#include "run/MainLoadRun.h"

#include "loaders/BootMode.h"
#include "loaders/MainLoad.h"
#include "loaders/PortRegain.h"
#include "loaders/Transfer.h"
#include "loaders/UnitLook.h"
#include "run/RunDecisions.h"
#include "run/UpgradeSetup.h"
#include "serial/ComPort.h"
#include "serial/UnitProtocol.h"
#include "settings/SettingsDefaults.h"
#include "settings/SettingsFile.h"
#include "settings/SettingsSnapshot.h"
#include "settings/SettingsTransaction.h"

#include <wx/intl.h>
#include <wx/log.h>

#include <map>

namespace
{
// After a lost port, or an attempt that ended before any of the image went out (upgrade mode not
// confirmed, the loader program not announced), a unit that answers in its firmware is loaded
// again at once (nothing was erased, or the new firmware is whole and a second load does no harm)
// this many times at most before the power-cycle question.
const unsigned PLAIN_RETRIES = 2;

// The transaction's write-back, its result in the run's state, and the moment the unit's settings
// need after the last one.
void WriteBack(CComPort& port, CLoadHost& host, CUpgradeSetup& setup, CSettingsTransaction& keep)
{
    keep.Finish(port, host, setup.m_options.m_logSettings, port.Timings().settingsEcho.Ms());
    RecordSettingsOutcome(setup, keep.Outcome());
    wxLogMessage("user settings: %s", setup.m_outcome.m_settingsResult.english);
    if (keep.Outcome().sent > 0)
        host.Pause(port.Timings().afterRestore.ms);
}

// For a recovered unit, which could not be read first: its open journal (an earlier run's load
// that never wrote the settings back), or else the newest snapshot of the unit that answers now,
// written back when the host agrees, through a journal of its own. Sets the settings result; the
// snapshot stays named when it was not written back. True when settings were sent.
bool RestoreAfterRecovery(CComPort& port, CLoadHost& host, CUpgradeSetup& setup, const MainLoadOptions& options)
{
    // A unit that has just come out of its boot ROM takes a while to start its new firmware.
    const UnitLook look = ExchangeRegainingPort(port, host, [&] { return LookAtUnit(port, host); });
    const wxString serial = look.serialNumber;
    if (serial.empty())
    {
        wxLogMessage("no user settings restored: the unit did not give its serial number");
        RecordSettingsNotLookedUp(setup);
        return false;
    }
    setup.m_session.m_serialNumber = serial;
    const bool sent = RestoreUnitSettings(port, host, setup, options);
    // The mark stays while the unit's settings are only in a file it was not given (a snapshot
    // that no journal could take, a write-back that did not end): the next detection on the port
    // offers them again to a unit still on its factory settings.
    if (setup.m_outcome.m_settingsOk || setup.m_outcome.m_snapshotPath.empty())
        ClearRecoveryOfPort(options, setup.m_session.m_portName);
    return sent;
}

bool PortOpen(const CUpgradeSetup& setup)
{
    return setup.m_session.m_port != nullptr && setup.m_session.m_port->IsOpen();
}

// The loaders' host as it is, counting the image bytes handed to the port: a load that never handed
// one over cannot have erased anything.
class CCountingHost : public CForwardingLoadHost
{
public:
    explicit CCountingHost(CLoadHost& host) : CForwardingLoadHost(host) {}

    size_t ImageBytes() const { return m_bytes; }

    void BytesHandedOver(size_t count) override
    {
        m_bytes += count;
        m_host.BytesHandedOver(count);
    }

private:
    size_t m_bytes = 0;
};
} // namespace

bool UnitOnFactorySettings(CComPort& port, CLoadHost& host, const wxString& mainVersion)
{
    CUnitSettings settings;
    settings.Retrieve(port, host, mainVersion, false);
    const CUnitSettings::Values reported = settings.ReportedValues();
    std::map<std::string, std::string> factory(SettingsDefaults().begin(), SettingsDefaults().end());
    for (const auto& entry : reported)
    {
        // The tuner's step follows the unit's tuner (9 for DAB, 10 for XM), whatever the user set.
        if (entry.first == "Tuner.AMStep")
            continue;
        const auto known = factory.find(entry.first);
        if (known != factory.end() && known->second != entry.second)
        {
            wxLogMessage("the unit's %s is %s, not its factory value %s", entry.first, entry.second, known->second);
            return false;
        }
    }
    return true;
}

wxString RecoveryMarkFolder(const MainLoadOptions& options)
{
    return SettingsPlacesOf(options).journalFolders.front();
}

namespace
{
std::vector<wxString> RecoveryMarkFolders(const MainLoadOptions& options)
{
    std::vector<wxString> folders = {RecoveryMarkFolder(options)};
    if (!options.snapshotDirectory.empty() && options.snapshotDirectory != folders.front())
        folders.push_back(options.snapshotDirectory);
    return folders;
}
} // namespace

bool ProbeRecoveryMarkFolders(const MainLoadOptions& options, wxString& why)
{
    wxString folder;
    return ProbeSettingsJournalFolders(RecoveryMarkFolders(options), folder, why);
}

wxString RecoveryMarkFolderNames(const MainLoadOptions& options)
{
    wxString names;
    for (const wxString& folder : RecoveryMarkFolders(options))
        names += (names.empty() ? "" : ", ") + folder;
    return names;
}

bool MarkRecoveryOfPort(const MainLoadOptions& options, const wxString& port)
{
    for (const wxString& folder : RecoveryMarkFolders(options))
        if (MarkRecovery(folder, port))
            return true;
    return false;
}

bool RecoveryOfPortMarked(const MainLoadOptions& options, const wxString& port)
{
    for (const wxString& folder : RecoveryMarkFolders(options))
        if (RecoveryMarked(folder, port))
            return true;
    return false;
}

void ClearRecoveryOfPort(const MainLoadOptions& options, const wxString& port)
{
    for (const wxString& folder : RecoveryMarkFolders(options))
        ClearRecoveryMark(folder, port);
}

bool RestoreUnitSettings(CComPort& port, CLoadHost& host, CUpgradeSetup& setup, const MainLoadOptions& options)
{
    const wxString serial = setup.m_session.m_serialNumber;
    const SettingsPlaces places = SettingsPlacesOf(options);
    SettingsJournal journal;
    switch (FindOpenJournal(places, serial, journal))
    {
    case JournalLookup::One:
        return FinishOpenJournal(port, host, setup, places, journal);
    case JournalLookup::Several:
        RecordSeveralOpenJournals(setup, journal.path);
        return false;
    case JournalLookup::None:
        break;
    }

    SnapshotFile snapshot;
    if (!FindUnitSnapshot(SnapshotFoldersOf(options), serial, snapshot))
        return false;
    if (!IsPlainOwnFile(snapshot.path))
    {
        // Someone else's file, or a link planted in a folder others can write: not this unit's.
        wxLogMessage("not read: %s is a link or belongs to another user", snapshot.path);
        return false;
    }
    setup.m_outcome.m_snapshotPath = snapshot.path;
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
    CUnitSettings::Values known;
    for (const auto& entry : values)
    {
        if (SettingsKeys().count(entry.first) != 0)
            known.insert(entry);
    }
    // The unit lacks these values from now until every one is echoed: they go into an open journal
    // first, so that a Ctrl+C, a kill or a pull in the write-back leaves them where the next load
    // of the unit finds them, and no new read takes the factory values for the unit's own.
    CSettingsTransaction keep(places);
    if (!keep.Adopt(serial, known, snapshot.path, snapshot.time))
    {
        // The snapshot itself still holds them; the main firmware is in already.
        RecordSnapshotNotAdopted(setup, keep.Outcome().why, snapshot.path);
        return false;
    }
    RecordSettingsOutcome(setup, keep.Outcome());
    WriteBack(port, host, setup, keep);
    return true;
}

SnapshotFolders SnapshotFoldersOf(const MainLoadOptions& options)
{
    SnapshotFolders folders;
    folders.local = options.snapshotDirectory;
    folders.user = options.userSnapshotDirectory;
    return folders;
}

SettingsPlaces SettingsPlacesOf(const MainLoadOptions& options)
{
    // The user's own folder, where a later run started from anywhere finds the journal; only
    // there: a journal beside log.txt would not be found by a run started from another
    // folder, so a user folder that cannot hold it means no load. Without a user folder (no home
    // named in the environment) the folder beside log.txt is the only place.
    SettingsPlaces places;
    places.journalFolders.push_back(options.userSnapshotDirectory.empty() ? options.snapshotDirectory
                                                                          : options.userSnapshotDirectory);
    places.copyFolder = options.snapshotDirectory;
    return places;
}

void RecordOpenJournalLeft(CUpgradeSetup& setup, const SettingsPlaces& places, const SettingsJournal& newest)
{
    CSettingsTransaction keep(places);
    keep.Resume(newest);
    RecordSettingsOutcome(setup, keep.Outcome());
}

bool FinishOpenJournal(CComPort& port, CLoadHost& host, CUpgradeSetup& setup, const SettingsPlaces& places,
                       const SettingsJournal& journal)
{
    wxLogMessage("open journal of the user settings of %s: %s (%zu settings)", journal.serialNumber, journal.path,
                 journal.values.size());
    CSettingsTransaction keep(places);
    keep.Resume(journal);
    if (!host.AskFinishSettingsJournal(journal.path, journal.taken.Format("%Y-%m-%d %H:%M:%S"), journal.values.size()))
    {
        wxLogMessage("writing back the open journal declined; it stays open");
        RecordSettingsOutcome(setup, keep.Outcome());
        return false;
    }
    WriteBack(port, host, setup, keep);
    return true;
}

MainLoadOptions FrontEndMainLoadOptions()
{
    MainLoadOptions options;
    options.userSnapshotDirectory = UserSnapshotFolder();
    return options;
}

MainLoadEnd RunMainLoad(CComPort& port, CLoadHost& frontHost, CUpgradeSetup& setup, const MainLoadOptions& options)
{
    CCountingHost host(frontHost);
    // However the load ends: whether any of the image went to the unit, which then lacks its old
    // firmware until a load completes.
    struct ImageBegunNote
    {
        CUpgradeSetup& setup;
        const CCountingHost& host;
        ~ImageBegunNote() { setup.m_outcome.m_mainImageBegun = setup.m_outcome.m_mainImageBegun || host.ImageBytes() > 0; }
    } imageBegun{setup, host};
    const uint8_t* image = static_cast<const uint8_t*>(setup.m_plan.m_mcuData.GetImageData(0));
    const size_t length = setup.m_plan.m_mcuData.GetImageSize(0);
    ModuleResult& result = setup.m_outcome.m_results[MODULE_MAIN];
    // Whatever ends the load before its first attempt has its result, and the run counts it as a
    // failed module.
    result = ModuleResult::LoadError;
    const bool keepSettings = !setup.m_session.m_recoveryMode && !setup.m_options.m_fast;
    CSettingsTransaction keep(SettingsPlacesOf(options));
    if (setup.m_session.m_recoveryMode)
    {
        wxLogMessage("start main recover");
        // The unit cannot say who it is until its new firmware runs, and that firmware starts from
        // its factory settings: until a run writes the unit's settings back, the next detection on
        // this port knows to offer them.
        // Without the mark a recovery cut off before the unit says who it is would leave it on
        // factory settings with nothing to tell the next run: as a main load without its journal,
        // it does not begin.
        if (!setup.m_options.m_fast && !MarkRecoveryOfPort(options, setup.m_session.m_portName))
        {
            RecordRecoveryNotMarked(setup, RecoveryMarkFolderNames(options));
            wxLogMessage("user settings: %s", setup.m_outcome.m_settingsResult.english);
            return MainLoadEnd::Summary;
        }
        result = LoadViaBootMode(port, host, image, length);
    }
    else
    {
        wxLogMessage("start main upgrade");
        if (keepSettings)
        {
            const bool safe = keep.Begin(port, host, setup.m_outcome.m_settings, setup.m_session.m_serialNumber,
                                         setup.m_session.m_detected.m_mainVersion, setup.m_options.m_logSettings);
            RecordSettingsOutcome(setup, keep.Outcome());
            if (!safe)
            {
                wxLogMessage("user settings: %s", setup.m_outcome.m_settingsResult.english);
                return MainLoadEnd::Summary;
            }
        }
        result = LoadMainFirmware(port, host, image, length);
    }

    // The load ends without its image: a unit that still runs its old firmware kept its settings.
    const auto giveUp = [&] {
        wxLogMessage("retry canceled");
        if (keepSettings)
        {
            keep.EndWithoutImage(host.ImageBytes() > 0);
            RecordSettingsOutcome(setup, keep.Outcome());
        }
        return MainLoadEnd::Summary;
    };
    unsigned plainRetries = 0;
    // The image bytes that had gone out when the last attempt began.
    size_t imageBytesBefore = 0;
    while (result != ModuleResult::ProgramOk)
    {
        // A power cycle cannot help while the port itself is gone: the port first, then the
        // question.
        const bool wasLost = port.Lost();
        if (wasLost && !RegainPort(port, host))
            return giveUp();
        if (host.IsCancelled())
            return giveUp();
        // While the port was away the unit went on by itself: it may have taken the whole image and
        // started it, or never have begun. An attempt that sent none of the image erased nothing.
        // What the unit answers decides, not a guess.
        const bool noImageSent = !setup.m_session.m_recoveryMode && host.ImageBytes() == imageBytesBefore;
        if ((wasLost || noImageSent) && plainRetries < PLAIN_RETRIES)
        {
            const UnitLook look = LookAtUnit(port, host);
            const bool sameUnit = setup.m_session.m_serialNumber.empty() || look.serialNumber == setup.m_session.m_serialNumber;
            if (look.Answered() && sameUnit)
            {
                const wxString loaded = setup.m_plan.m_mcuData.GetVersion();
                if (wasLost && !loaded.empty() && look.mainVersion == loaded &&
                    loaded != setup.m_session.m_detected.m_mainVersion)
                {
                    wxLogMessage("the unit runs the new main firmware %s", look.mainVersion);
                    result = ModuleResult::ProgramOk;
                    break;
                }
                ++plainRetries;
                wxLogMessage("the unit still runs its firmware: loading again");
                imageBytesBefore = host.ImageBytes();
                result = LoadMainFirmware(port, host, image, length);
                continue;
            }
            if (look.Answered())
            {
                // Another unit on the port: nothing may go into it on this run's account.
                wxLogMessage("another unit answers on the port (serial %s)", look.serialNumber);
                return MainLoadEnd::Summary;
            }
        }
        if (!host.AskPowerCycle())
            return giveUp();
        wxLogMessage("retry selected");
        imageBytesBefore = host.ImageBytes();
        result = RecoverLoad(port, host, image, length, setup.m_session.m_detected.m_mainVersion);
    }

    setup.m_outcome.m_mainLoaded = true;
    ResetLink(port, host);

    if (keepSettings)
        WriteBack(port, host, setup, keep);
    else if (!setup.m_options.m_fast && !host.IsCancelled())
        RestoreAfterRecovery(port, host, setup, options);

    if (setup.m_session.m_recoveryMode)
        return MainLoadEnd::Summary;
    return setup.m_plan.m_redetect ? MainLoadEnd::Redetect : MainLoadEnd::NextStep;
}

MainLoadEnd RunMainLoad(CLoadHost& host, CUpgradeSetup& setup, const MainLoadOptions& options)
{
    if (!PortOpen(setup))
    {
        wxLogMessage("start main upgrade");
        wxLogMessage("no port open to the unit");
        setup.m_outcome.m_results[MODULE_MAIN] = ModuleResult::LoadError;
        return MainLoadEnd::Summary;
    }
    return RunMainLoad(*setup.m_session.m_port, host, setup, options);
}
