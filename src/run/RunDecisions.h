// The run's decisions, made once for both front ends: where a detection starts from, which target
// a detected unit gets (boards, build string, configuration word), whether the main firmware must
// change first (the redetect path), which modules are ticked, which loaders run and what the
// settings runs report. The wizard's pages read these proposals into their controls and hand the
// user's choice back; k3xx-flash takes the proposals as they are. Nothing here needs a window.
#pragma once

#include "common/BuildInfo.h"
#include "common/UserText.h"
#include "loaders/BoardLoad.h"
#include "loaders/ModuleResults.h"
#include "serial/PortDiagnosis.h"
#include "settings/SettingsTransaction.h"

#include <wx/string.h>

#include <array>
#include <cstdint>
#include <vector>

class CUpgradeSetup;
class CUnitSettings;
struct CFoundUnit;
struct SettingsBackupResult;
struct SettingsRestoreResult;

// Bits of the hardware configuration word.
const uint32_t CONFIG_KEPT_BITS = 0x000000FF; // not interpreted here, always kept
const uint32_t CONFIG_H450S = 0x00000100;     // an H450 in a model other than the K310
const uint32_t CONFIG_J500 = 0x00010000;      // mezzanine 2 (bits 16-23) holds a J500 card
const uint32_t CONFIG_H450P = 0x01000000;     // mezzanine 1 (bits 24-31) holds the H450P option
const uint32_t CONFIG_H420 = 0x10000000;      // the board of a GX40B build is an H420

// --- Detection

// Clears what an earlier detection found, as far as this one starts anew: a re-detection after a
// main load keeps the unit's model (same unit, same port); a run from files keeps its command
// line's selections, target and images; any other detection starts from nothing.
void StartDetection(CUpgradeSetup& setup);
// The recovery probe is left out when only modules other than the main one come from files.
bool ProbesRecovery(const CUpgradeSetup& setup);
// Takes the port, the mode and the model of a unit that FindUnits found.
void TakeFoundUnit(CUpgradeSetup& setup, CFoundUnit& unit);
// After the unit's identity was read: the target's configuration word starts from the detected one.
void TakeUnitInfo(CUpgradeSetup& setup);
// A model named on the command line wins over the one the unit reported ("forcing model %s").
void ApplyForcedModel(CUpgradeSetup& setup);

enum class AfterDetection
{
    SelectHardware, // a fresh detection: the user confirms the boards
    SelectUpgrade   // the re-detection after a main load that changed the build
};
// Where the run goes once the unit is read; ends the redetect path.
AfterDetection FinishDetection(CUpgradeSetup& setup);

// After a search that found no unit: the ports checked that could not be opened (the session's
// PortsCheck), in the order checked. A port that did not open is port trouble, not a missing
// unit: both front ends tell its reason first, and k3xx-flash gives it an exit status of its own.
std::vector<PortDiagnosis> PortsNotOpened(const CUpgradeSetup& setup);

// --- Hardware selection

struct HardwareChoice
{
    wxString model; // recovery mode only: the model the user names
    int audioBoard = -1;
    int videoBoard = -1;
    int tuner = -1;
};

// The model a unit in recovery mode is known by, from the user's word only (a boot ROM says
// nothing of the unit): the command line's model, else the model of its build; empty: none named.
wxString RecoveryModel(const CUpgradeSetup& setup);
// On the way to the hardware page: in recovery mode the target's model becomes RecoveryModel (or
// the K310) when it has none since the detection.
void PrepareHardwareSelection(CUpgradeSetup& setup);
// The build information whose boards the hardware page shows: in recovery mode the target;
// otherwise the user's own choice since the last detection, else what the unit reported.
const CBuildInfo& HardwareShown(const CUpgradeSetup& setup);
// What the page proposes: the boards of HardwareShown, each one the model does not offer (or none)
// replaced by the first the model offers; in recovery mode with a build named (--build), that
// build's model, video board and tuner.
HardwareChoice ProposeHardware(const CUpgradeSetup& setup);
// Whether a unit in recovery mode has its build named, so that it can be brought back without a
// page to choose on (k3xx-flash).
bool RecoveryBuildNamed(const CUpgradeSetup& setup);
// The user's Next on the hardware page: the target's model and boards, the "user selection: "
// line, and in normal mode the redetect flag when the build differs from the unit's.
void ApplyHardware(CUpgradeSetup& setup, const HardwareChoice& choice);

// --- The H450's options

struct VideoOptions
{
    bool h450p = false; // mezzanine 1
    bool j500 = false;  // mezzanine 2
};

// On the way past the H450 options page: when there are no options to ask for (an H420, or any
// board of a K310), the target's word keeps only its low bits, plus the H420 bit for an H420,
// unless the word came from the command line.
void PrepareVideoOptions(CUpgradeSetup& setup);
// Whether the H450 options page applies to the target.
bool VideoOptionsApply(const CUpgradeSetup& setup);
// The options the target's word already shows.
VideoOptions ProposeVideoOptions(const CUpgradeSetup& setup);
// The word for an H450 with the given cards over the kept bits of word; text gets the options
// for the log ("none" without any).
uint32_t H450ConfigWord(uint32_t word, bool isK310, const VideoOptions& options, wxString& text);
// The user's Next on the options page: the target's new word and "user selection: Video Config = ".
void ApplyVideoOptions(CUpgradeSetup& setup, const VideoOptions& options);

// --- Firmware selection

// On the way to the firmware page, shown or not: chooses the images for the target (SelectImages),
// and sends the run down the redetect path when the configuration word of a GX40B build changed
// ("hardware config changed"). The only place the main image is chosen.
void PrepareFirmwareSelection(CUpgradeSetup& setup);
// Whether the user is to choose modules: not in recovery mode, not on the redetect path, not for
// a run from files.
bool FirmwareSelectionApplies(const CUpgradeSetup& setup);

using ModuleFlags = std::array<bool, MODULE_COUNT>;
// The modules ticked by default: each whose carried version is newer than the unit's, or not
// comparable with it; only the rows the target's video board shows can be ticked.
ModuleFlags ProposeModules(const CUpgradeSetup& setup);
// The user's ticks become the run's selection ("user selection: Main=..., DSP=..., Video=...").
void ApplyModules(CUpgradeSetup& setup, const ModuleFlags& modules);

// Whether the target's video board is one this program loads (the H400, H420 or H450).
bool HasLoadableVideo(const CBuildInfo& target);

// Which loaders run.
bool MainLoadRuns(const CUpgradeSetup& setup);
bool DspLoadRuns(const CUpgradeSetup& setup);
bool Gx40LoadRuns(const CUpgradeSetup& setup);  // the H400
bool Gx40bLoadRuns(const CUpgradeSetup& setup); // the H420 and H450

// --- A main image file against the unit

// A main image file that is meant for another unit than the one on the port. A main image is raw
// program memory and names no build: the file is known to be another build's only where its bytes
// equal that build's carried image (the 40 bytes at its top aside), and another model family's
// where the configuration word it holds is one that only carried images of other models hold.
// Anything else cannot be told and is loaded as given.
struct MainImageMismatch
{
    wxString file;      // the file's path
    CUserText fileFor;  // "K300_GX40B_XM", or "K310 (configuration word 10000000h)"
    wxString unit;      // the unit's build, or its model when no build is known
    bool Found() const { return !fileFor.empty(); }
    // "<file> holds the main firmware of <fileFor>; the unit is <unit>"
    CUserText Describe() const;
};
// The run's main image file against the unit: the detected build, or in recovery mode (a boot ROM
// says nothing of the unit) the model the user named for it; nothing found when there is no file
// or nothing to compare it with.
MainImageMismatch FindMainImageMismatch(const CUpgradeSetup& setup);
// The file was refused for the unit: the main module is Not Loaded and nothing went to the unit.
void RecordMainImageRefused(CUpgradeSetup& setup, const MainImageMismatch& mismatch);

// --- A video image file against the unit

// A video image file (-h400, -h450) for a board the unit does not have: its build string names
// its video board ("GX40" the H400, "GX40B" the H420 or H450), and each board's loader speaks to
// its own board only.
struct VideoImageMismatch
{
    wxString file;      // the file's path
    wxString fileBoard; // "H400", or "H450" (whose loader serves the H420 too)
    wxString unitBoard; // "H420/H450", "H400", or another board the build names
    wxString unitBuild;
    bool Found() const { return !file.empty(); }
    // "<file> is an image for the <fileBoard> video board; the unit's is an <unitBoard> (<unitBuild>)"
    CUserText Describe() const;
};
// The run's video image file against the unit, for the board load about to run; nothing found
// when the video image is not from a file or the unit's build was not read (a unit whose build
// cannot be read is loaded as asked).
VideoImageMismatch FindVideoImageMismatch(const CUpgradeSetup& setup, BoardLoad board);
// The file was refused for the unit: the video module is Not Loaded and nothing went to the unit.
void RecordVideoImageRefused(CUpgradeSetup& setup, const VideoImageMismatch& mismatch);

// --- After the loads

// Whether the unit is to be asked which versions it runs now: a module went in (its checksum
// matched) on a port still open, in a firmware run.
bool VersionsToCheck(const CUpgradeSetup& setup);
// The versions the unit reported after the loads, for the modules that went in: each is kept for
// the summary, and a module whose image the program carries (its version known) but whose unit
// reports another version, or a module from a file whose unit reports none, becomes "Not Running"
// ("%s not running: the unit reports %s, the image is %s" in the log). A main image file whose
// bytes are a carried image's (MainFileIdentity) is expected to run that image's version.
void RecordVersionsAfterLoad(CUpgradeSetup& setup, const wxString (&versions)[MODULE_COUNT]);

// --- What is told at the end

// A module's result as its summary row tells it: "Program OK, now running v1.39" when the unit
// was asked afterwards, "Not Running (the unit reports v1.36)", else the result's own text.
CUserText ModuleResultRow(const CUpgradeSetup& setup, int module);

// The snapshot file that still holds the unit's settings because the main load did not bring them
// all back (a load that failed, a retrieval cut off, echoes missing, a recovery whose snapshot was
// not written back); empty when there is nothing to tell.
wxString PendingSnapshot(const CUpgradeSetup& setup);
// Whether every setting the run was to keep is back in the unit: true when it had none to keep, or
// the user chose not to have them back (the fast mode, a snapshot restore declined).
bool SettingsAsAsked(const CUpgradeSetup& setup);
// The one rule of success for both front ends: every module the run was asked to load (ticked, or
// named by a file option), and every module it loaded all the same, reports "Program OK", and the
// settings came back whole (or the user chose not to keep them); a settings run did its whole job.
bool RunSucceeded(const CUpgradeSetup& setup);

// A module the run was asked to load and did not get to, and why (English, for the terminal and
// the log).
struct ModuleNotLoaded
{
    int module = MODULE_MAIN;
    wxString reason;
};
std::vector<ModuleNotLoaded> ModulesNotLoaded(const CUpgradeSetup& setup);

// A module's row of the summary.
struct SummaryRow
{
    int module = MODULE_MAIN;
    ModuleResult result = ModuleResult::None;
    CUserText text;       // ModuleResultRow
    wxString versionAfter; // what the unit reported when it was asked after the loads
};

// A main load that erased the unit's flash and did not complete (it failed, or the user cut it
// short) leaves the unit starting in its boot ROM: what brings it back is a recovery with the
// same image, the build the run was loading (or the file it was loading from).
struct BootRomLeft
{
    bool left = false;
    wxString model; // the target's model and build, for the hardware page or --model, --build
    wxString build;
    wxString file;  // the main image file of the run; empty: the carried image of build
};
BootRomLeft UnitLeftInBootRom(const CUpgradeSetup& setup);

// What every front end tells at the end of a run, read from its outcome in one place: the
// wizard's summary page, k3xx-flash's lines and JSON, the bench's record and the exit status.
struct RunSummary
{
    bool over = false;         // the run has ended (CUnitRun::EndRun): the summary is final
    bool recoveryMode = false; // the unit was found in its boot ROM
    bool cancelled = false;    // the user cut a step's work short
    std::vector<SummaryRow> modules; // each module whose load ran, in module order
    CUserText settings;              // the "User settings" row; empty: none
    bool settingsOk = false;
    wxString pendingSnapshot;        // PendingSnapshot
    // Where the settings read before a main load that brought them all back are kept (the closed
    // snapshot, and its copy beside log.txt); empty otherwise.
    wxString savedSnapshot;
    wxString savedSnapshotCopy;
    std::vector<ModuleNotLoaded> notLoaded;
    bool succeeded = false;          // RunSucceeded
    BootRomLeft bootRom;             // UnitLeftInBootRom
};
RunSummary SummarizeRun(const CUpgradeSetup& setup);


// The "User settings" result of a settings backup or restore run, in the setup's
// m_settingsResult (translated) and m_settingsOk.
void RecordSettingsBackup(CUpgradeSetup& setup, const SettingsBackupResult& result);
void RecordSettingsRestore(CUpgradeSetup& setup, const SettingsRestoreResult& result);
// The "User settings" result of the settings transaction of a main load (or of an open journal
// written back): m_settingsOk only once the journal is closed after a read that was complete;
// while the journal is open it is named in m_snapshotPath, and the result says where it is.
void RecordSettingsOutcome(CUpgradeSetup& setup, const SettingsOutcome& outcome);
// A recovered unit that did not give its serial number: whether it has a journal or a snapshot to
// get back cannot be told, so the settings are not as asked.
void RecordSettingsNotLookedUp(CUpgradeSetup& setup);
// A recovery cut off before the unit said who it is, found by a run in the fast mode, which does
// not write the unit's settings back: they are not as asked, and the recovery's mark stays.
void RecordRecoveryLeftInFastMode(CUpgradeSetup& setup);
// A snapshot the main load found for a unit without its settings, not written back: declined by
// the user (as asked: m_settingsOk), or unreadable (not m_settingsOk). The snapshot stays named.
void RecordSnapshotNotRestored(CUpgradeSetup& setup, bool declined);
// After a recovery: the unit's snapshot could not be taken into a journal (why), so it was not
// written back; the snapshot stays named.
// Several open journals of the unit's serial number (two units with one?): none goes back by
// itself; the newest is named.
// A recovery that could not mark its port in any of folders: not begun.
void RecordRecoveryNotMarked(CUpgradeSetup& setup, const wxString& folders);
void RecordSeveralOpenJournals(CUpgradeSetup& setup, const wxString& newest);
void RecordSnapshotNotAdopted(CUpgradeSetup& setup, const wxString& why, const wxString& snapshot);
// The same for a snapshot file written back after a load that left the unit without its settings
// ("Restored from <file name> (N of M echoed)").
void RecordSnapshotRestore(CUpgradeSetup& setup, const wxString& file, const SettingsRestoreResult& result);
