// The main load as a step of the run, without windows: the loads of loaders/MainLoad.h and
// loaders/BootMode.h with the user settings saved before and written back after, the power-cycle
// question and the recovery attempts, the main result in the run's state.
#pragma once

#include "loaders/LoadHost.h"
#include "settings/SettingsSnapshot.h"
#include "settings/SettingsTransaction.h"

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

// Where the settings journal goes (the user's own folder, then beside log.txt) and its copy.
SettingsPlaces SettingsPlacesOf(const MainLoadOptions& options);
SnapshotFolders SnapshotFoldersOf(const MainLoadOptions& options);

// An open journal of the unit on the setup's port, found before anything else is done to it: the
// host is asked (AskFinishSettingsJournal), then every value goes back and the journal closes
// once each is echoed. The settings result tells. True when the write-back ran.
bool FinishOpenJournal(CComPort& port, CLoadHost& host, CUpgradeSetup& setup, const SettingsPlaces& places,
                       const SettingsJournal& journal);

// An open journal of the unit that this run does not write back (several of one serial number,
// none of which goes back by itself; or the fast mode): the settings result names it (the newest)
// and the run is no success.
void RecordOpenJournalLeft(CUpgradeSetup& setup, const SettingsPlaces& places, const SettingsJournal& newest);

// The settings of the unit on the port (setup.m_session.m_serialNumber), which may lack them: its open
// journal, or else its newest closed snapshot when the host agrees, written back through a
// journal of its own. The settings result tells. True when settings were sent.
bool RestoreUnitSettings(CComPort& port, CLoadHost& host, CUpgradeSetup& setup, const MainLoadOptions& options);
// After a recovery cut off before the unit said who it is: whether the unit on the port runs on
// its factory settings (every setting it reports has its factory value), as the recovered unit's
// new firmware does; a unit with settings of its own is another unit, or one that has its own
// back. Reads the unit's settings. A unit that reports none counts as on factory settings.
bool UnitOnFactorySettings(CComPort& port, CLoadHost& host, const wxString& mainVersion);
// Where a recovery marks that it began (the folder of the journals).
wxString RecoveryMarkFolder(const MainLoadOptions& options);
// The recovery's mark for the port: in the folder of the journals, or beside log.txt when that
// folder cannot hold it (a read-only or full disk), so that a run after a cut-off recovery still
// knows to offer the unit its snapshot. False when neither took it.
bool MarkRecoveryOfPort(const MainLoadOptions& options, const wxString& port);
// For a dry run: whether one of the folders of the recovery's mark can hold a file (why not).
bool ProbeRecoveryMarkFolders(const MainLoadOptions& options, wxString& why);
// The folders a recovery's mark may go into, for a message.
wxString RecoveryMarkFolderNames(const MainLoadOptions& options);
bool RecoveryOfPortMarked(const MainLoadOptions& options, const wxString& port);
void ClearRecoveryOfPort(const MainLoadOptions& options, const wxString& port);

// What both front ends load with: the snapshot beside log.txt and in the user's own folder.
MainLoadOptions FrontEndMainLoadOptions();

// The main loader step's work: the settings kept as one transaction (CSettingsTransaction: read
// whole and safe in the journal before anything is erased, or nothing is loaded), the load, the
// power-cycle question and recovery attempts until a load succeeds or the user gives up (after a
// regained port the unit is asked what it runs first), the link reset and the settings written
// back. A recovered unit, whose settings could not be read first, gets its open journal or else
// the newest snapshot of its serial number (host.AskRestoreSettings). The fast mode leaves the
// settings alone.
// The main result is Error from the start and then each attempt's own: a load that ends before
// its first attempt is never left without one.
MainLoadEnd RunMainLoad(CComPort& port, CLoadHost& host, CUpgradeSetup& setup,
                        const MainLoadOptions& options = MainLoadOptions());

// The same on the setup's port to the unit. Without an open port: "start main upgrade", "no port
// open to the unit", Error, and the summary (neither a retry nor a power cycle could change that).
MainLoadEnd RunMainLoad(CLoadHost& host, CUpgradeSetup& setup, const MainLoadOptions& options = MainLoadOptions());
