// One unit's work in the terminal front end, on a worker thread of its own: the run every front end
// shares (run/UnitRun.h), answered from the command line, and what the summary tells of it.
#pragma once

#include "flash/FlashCommandLine.h"
#include "flash/TerminalHost.h"
#include "common/BuildInfo.h"
#include "loaders/ModuleResults.h"
#include "serial/PortDiagnosis.h"

#include <wx/string.h>

#include <mutex>
#include <optional>
#include <vector>

class CConsole;
class CUpgradeSetup;

struct ModuleReport
{
    wxString name; // "main", "DSP", "video"
    int module = 0; // MODULE_MAIN, MODULE_DSP or MODULE_VIDEO
    ModuleResult result = ModuleResult::None;
    // The result as the summary tells it ("Program OK, now running v1.39").
    wxString text;
    // What the unit reported when asked after the loads; empty when it was not asked.
    wxString versionAfter;
};

struct UnitReport
{
    wxString port;
    bool found = false;
    bool recoveryMode = false;
    wxString serial;
    CBuildInfo detected;
    // What the program carries for the unit as the wizard's pages propose its boards (versions
    // in m_mainVersion, m_dspVersion, m_videoVersion), and which of the unit's modules it would
    // load (the carried version newer, or not comparable); a detection of a running unit only.
    bool proposed = false;
    CBuildInfo carried;
    bool updateAvailable[3] = {false, false, false}; // main, DSP, video
    // The unit as the first detection read it, before any load (none in recovery mode).
    std::optional<CBuildInfo> before;
    std::vector<ModuleReport> modules;
    // Why the unit failed besides its modules' results (empty when it did not).
    wxString problem;
    // The port could not be opened (no unit could be looked for): what the check of it found.
    std::optional<PortDiagnosis> notOpened;
    wxString settingsResult;   // "Saved (...)", "Restored (...)", "Incomplete (...)"...
    wxString snapshotPath;     // where the settings were kept during a main load
    wxString savedSnapshot;    // where the settings are kept once all are back (and its copy)
    wxString savedSnapshotCopy;
    bool cancelled = false;    // Ctrl+C ended the unit's work early
    bool dryRun = false;       // load --dry-run: the checks only
    // The run's one rule of success (RunSucceeded) as the work ended; a detection has no loads.
    bool runSucceeded = true;
    // "video not loaded: <why>" for each module the run was asked to load and did not get to.
    std::vector<wxString> notLoaded;
    // The main load left the unit in its boot ROM (UnitLeftInBootRom), and what brings it back.
    bool leftInBootRom = false;
    wxString bootRomModel;
    wxString bootRomBuild;
    wxString bootRomFile;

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

// Why a unit in recovery mode is not loaded without a main image file or a build named: its boot
// ROM cannot tell which build the unit needs, and the wizard asks the user for it.
extern const char* const RECOVERY_NEEDS_MAIN_IMAGE;

ModulePicks PicksOf(const FlashOptions& options);
// The host options every unit of a command shares (the port is each unit's own).
TerminalHostOptions HostOptionsOf(const FlashOptions& options);

// What became of the unit, as its summary line tells it after "<port>: ": the model, each module's
// result, the modules not loaded, the settings, and OK or FAILED.
wxString UnitResultText(const UnitReport& report);
// For a unit the run left in its boot ROM, what the user does: "the unit is left in its boot ROM:
// switch it off and on, then bring it back with k3xx-flash load --port P --model M --build B" (or
// --mcu FILE for a run from a file); empty for any other unit.
wxString BootRomAdvice(const UnitReport& report);

// One unit's whole command on the run's port (its request's): "detect" finds and reads the unit;
// "load" and the settings commands drive the same run as the wizard, every choice answered by the
// command line (picks, else what the wizard's pages propose). The report tells the summary.
// questionLock: one question at a time on the terminal, shared by all units.
// The report's picture of a run that is over, from its one final outcome (SummarizeRun): each
// module's row, the settings, where they are kept, what was not loaded and why, cancelled, and
// whether the run succeeded. What the host noted while the run went on (the unit found, its serial
// number and versions, a problem besides the modules) stays.
void ReportOutcome(const CUpgradeSetup& setup, UnitReport& report);
void WorkOnUnit(FlashCommand command, CUnitRun& run, const ModulePicks& picks, CConsole& console, int unit,
                std::mutex& questionLock, const TerminalHostOptions& options, UnitReport& report);
