/*
 * Carries one unit through detection and then either firmware loads or a settings transfer, by
 * driving the shared loader functions. CUpgradeSetup is the working state that these steps read
 * and change, and UnitReport collects what the caller is to learn. DetectUnit must come first and
 * return true, because the later steps work on the unit it put into the setup. In a load the main
 * firmware precedes the boards; when it asks for a new detection, the remaining modules are chosen
 * again before they are loaded. Cancellation is checked after the long steps and recorded in the
 * report.
 */
#include "flash/UnitRun.h"

#include "flash/Console.h"
#include "flash/TerminalHost.h"
#include "loaders/MainLoad.h"
#include "loaders/ModuleResults.h"
#include "loaders/RunLoads.h"
#include "loaders/UnitDetection.h"
#include "serial/ComPort.h"
#include "wizard/RunDecisions.h"
#include "wizard/UpgradeSetup.h"

#include <wx/log.h>

namespace
{
// The modules of the run: the picked ones when the command line picked any, else those the wizard's
// firmware page ticks.
void ChooseModules(CUpgradeSetup& setup, const ModulePicks& picks, bool picked, CConsole& console,
                   const wxString& port)
{
    ModuleFlags modules = ProposeModules(setup);
    // Separate from picks because the choice after a main load passes picks without main. If only
    // main was picked, those picks are then empty but picked is still true, so nothing more is
    // loaded; testing picks.Any() here would bring back the proposal.
    if (picked)
    {
        modules = ModuleFlags{};
        modules[MODULE_MAIN] = picks.main;
        modules[MODULE_DSP] = picks.dsp;
        modules[MODULE_VIDEO] = picks.video;
    }
    // Applies to a proposal and to explicit picks alike, and must precede ApplyModules, which
    // hands the final choice to the setup.
    if (modules[MODULE_VIDEO] && !HasLoadableVideo(setup.m_target))
    {
        console.Print(wxString::Format("%s: no H400, H420 or H450 video board: video not loaded", port));
        modules[MODULE_VIDEO] = false;
    }
    ApplyModules(setup, modules);
}

// The unit's identity and versions after a main load that changed its build, as the wizard's
// detection reads them on the redetect path.
bool ReadUnitAgain(CUpgradeSetup& setup, CTerminalHost& host, CConsole& console, int unit)
{
    StartDetection(setup);
    console.StartModule(unit, "detect");
    // The returned serial number is not used; the report keeps the one from the first detection.
    ReadFoundUnit(setup, host);
    console.EndModule(unit, wxString());
    FinishDetection(setup);
    // Only a stop makes this false, and the caller then marks the unit as cancelled.
    return !host.IsCancelled();
}

void LoadMain(CUpgradeSetup& setup, CTerminalHost& host, CConsole& console, int unit, UnitReport& report,
              MainLoadEnd& end)
{
    host.StartModule();
    console.StartModule(unit, "main");
    // Tells the caller through end how to go on: LoadModules stops at Summary and detects the unit
    // again at Redetect.
    end = RunMainLoad(host, setup, FrontEndMainLoadOptions());
    const ModuleResult result = setup.m_results[MODULE_MAIN];
    console.EndModule(unit, ModuleResultText(result));
    // Added whatever the result, so a failed or cancelled main load still appears in the report.
    report.modules.push_back(ModuleReport{"main", result});
    report.snapshotPath = PendingSnapshot(setup);
    report.settingsResult = setup.m_settingsResult.english;
    if (host.IsCancelled())
        report.cancelled = true;
    // Without this text the report would show just a failed module and not that the user never got
    // the question.
    if (host.PowerCycleRefused())
        report.problem = "the main firmware did not load and the power-cycle question could not be asked";
}

// One DSP or video module with the retry rule of the host; false when nothing more is to be loaded.
bool LoadBoardModule(CUpgradeSetup& setup, CTerminalHost& host, CConsole& console, int unit, UnitReport& report,
                     BoardLoad board, const wxString& name)
{
    // Gives this module the full number of retries, whatever the one before it used.
    host.StartModule();
    console.StartModule(unit, name);
    const LoadOutcome outcome = LoadBoard(setup, host, board, name);
    // The results have one slot for video, so a board other than the DSP is looked up there.
    const ModuleResult result = setup.m_results[board == BoardLoad::Dsp ? MODULE_DSP : MODULE_VIDEO];
    console.EndModule(unit, ModuleResultText(result));
    report.modules.push_back(ModuleReport{name, result});
    if (host.IsCancelled())
    {
        report.cancelled = true;
        return false;
    }
    // Any other outcome lets the run go on, so a DSP load that failed and was skipped does not
    // keep the video from being loaded.
    return outcome != LoadOutcome::Terminated;
}
} // namespace

bool UnitReport::Succeeded() const
{
    // runSucceeded starts out true and some early exits leave it so; the other three conditions
    // are what make those reports count as failed.
    return found && !cancelled && problem.empty() && runSucceeded;
}

bool DetectUnit(CUpgradeSetup& setup, CTerminalHost& host, CConsole& console, int unit, UnitReport& report)
{
    // Set before the first return, so the report names its port even when no unit is found.
    report.port = setup.m_portName;
    console.SetStatus(unit, "looking for the unit");
    wxLogMessage("%s selected", setup.m_portName);
    StartDetection(setup);
    UnitSearch search;
    search.probeRecovery = ProbesRecovery(setup);
    wxArrayString names;
    names.push_back(setup.m_portName);
    std::vector<CFoundUnit> units = FindUnits(names, search, host);
    // Checked before the empty list, so a search cut short by a stop is not reported as a port
    // without a unit.
    if (host.IsCancelled())
    {
        report.cancelled = true;
        return false;
    }
    if (units.empty())
    {
        wxLogMessage("no unit was found");
        console.Print(wxString::Format("%s: no unit found", setup.m_portName));
        return false;
    }
    // The list comes from a search of one port, and its first entry is taken. The setup's recovery
    // flag and detected build are read only after this call.
    TakeFoundUnit(setup, units.front());
    report.found = true;
    report.recoveryMode = setup.m_recoveryMode;

    // Controls just the messages and the progress module. ReadFoundUnit is called in all cases,
    // but the long read is announced only for a unit outside recovery mode whose images do not
    // come from files.
    const bool readsAll = !setup.m_recoveryMode && !setup.m_fromFile;
    if (setup.m_recoveryMode)
        console.Print(wxString::Format("%s: found a unit in recovery mode", setup.m_portName));
    else if (readsAll)
        console.Print(wxString::Format("%s: found %s, reading its versions (about 10 s)", setup.m_portName,
                                       setup.m_detected.m_model));
    if (readsAll)
        console.StartModule(unit, "detect");
    report.serial = ReadFoundUnit(setup, host);
    if (readsAll)
        console.EndModule(unit, wxString());
    else if (setup.m_fromFile && !setup.m_recoveryMode)
        console.Print(wxString::Format("%s: found %s, main version %s", setup.m_portName, setup.m_detected.m_model,
                                       setup.m_detected.m_mainVersion));
    // Copied after ReadFoundUnit, so that the report has what the reading added. LoadModules
    // copies it again when a main load led to a new detection.
    report.detected = setup.m_detected;
    console.SetStatus(unit, setup.m_recoveryMode ? wxString("in recovery mode") : "found " + setup.m_detected.m_model);
    if (host.IsCancelled())
    {
        report.cancelled = true;
        return false;
    }
    return true;
}

namespace
{
void LoadModules(CUpgradeSetup& setup, const ModulePicks& picks, CTerminalHost& host, CConsole& console, int unit,
                 UnitReport& report)
{
    // Images given as files skip the target and module choice, and the run goes straight to the
    // main load check.
    if (!setup.m_fromFile)
    {
        if (setup.m_recoveryMode)
        {
            // The boot ROM cannot tell which build the unit needs; the wizard asks the user for it.
            report.problem = "the unit is in recovery mode: give its main image with --mcu FILE [WORD]";
            wxLogMessage("unit in recovery mode: no main image given");
            console.Print(wxString::Format("%s: %s", report.port, report.problem));
            return;
        }
        // The target and images the wizard's pages propose for this unit, taken as they are.
        TakeProposedTarget(setup);
        // When this is false no modules are chosen yet; that is left to the choice made after the
        // main load, if the load ends in Redetect.
        if (FirmwareSelectionApplies(setup))
            ChooseModules(setup, picks, picks.Any(), console, report.port);
        else
            console.Print(wxString::Format("%s: the main firmware must change for this unit's configuration: it is "
                                           "loaded first", report.port));
    }

    if (MainLoadRuns(setup))
    {
        // Starts at the value that ends the run, so going on to the boards takes an explicit
        // answer from the load.
        MainLoadEnd end = MainLoadEnd::Summary;
        // The test below lets the run continue only if the main firmware was programmed, nothing
        // was cancelled and the load did not end in Summary.
        LoadMain(setup, host, console, unit, report, end);
        // A recovered unit gets its main firmware only; a unit without it can take nothing else.
        if (report.cancelled || setup.m_results[MODULE_MAIN] != ModuleResult::ProgramOk || end == MainLoadEnd::Summary)
            return;
        if (end == MainLoadEnd::Redetect)
        {
            // The remaining modules are chosen against what the new main firmware reports.
            ModulePicks rest = picks;
            // The main firmware has just been loaded, so it is no longer among the picks; the
            // original picks still decide whether the user picked at all.
            rest.main = false;
            if (!ReadUnitAgain(setup, host, console, unit))
            {
                report.cancelled = true;
                return;
            }
            report.detected = setup.m_detected;
            FirmwareSelectionApplies(setup);
            ChooseModules(setup, rest, picks.Any(), console, report.port);
            // Without picks, ChooseModules takes the proposal as it is, main included if ticked;
            // clearing it leaves only the boards selected.
            setup.m_selected[MODULE_MAIN] = false;
        }
    }
    bool goOn = true;
    // These checks come after the choice above, so they see the modules selected against the new
    // main firmware.
    if (DspLoadRuns(setup))
        goOn = LoadBoardModule(setup, host, console, unit, report, BoardLoad::Dsp, "DSP");
    if (goOn && (Gx40LoadRuns(setup) || Gx40bLoadRuns(setup)))
        LoadBoardModule(setup, host, console, unit, report, VideoBoardLoad(setup), "video");
    // An empty module list alone is not enough: a problem or a cancelled run must not be announced
    // as up to date.
    if (report.modules.empty() && report.problem.empty() && !report.cancelled)
        console.Print(wxString::Format("%s: every module is current: nothing to load", report.port));
}

const char* ModuleName(int module)
{
    switch (module)
    {
    case MODULE_MAIN: return "main";
    case MODULE_DSP: return "DSP";
    default: break;
    }
    // The value for video and for any number without a case above.
    return "video";
}
} // namespace

void LoadUnit(CUpgradeSetup& setup, const ModulePicks& picks, CTerminalHost& host, CConsole& console, int unit,
              UnitReport& report)
{
    LoadModules(setup, picks, host, console, unit, report);
    // Reached after every way out of LoadModules, so modules left out by an early return can still
    // be listed with their reasons.
    for (const ModuleNotLoaded& missing : ModulesNotLoaded(setup))
    {
        const wxString line = wxString::Format("%s not loaded: %s", ModuleName(missing.module), missing.reason);
        // Passed as an argument and not as the format, so a percent sign in the reason is printed
        // literally.
        wxLogMessage("%s", line);
        console.Print(report.port + ": " + line);
        report.notLoaded.push_back(line);
    }
    // Taken last, when the setup holds the results of all the loads that ran.
    report.runSucceeded = RunSucceeded(setup);
}

void TransferSettings(CUpgradeSetup& setup, CTerminalHost& host, CConsole& console, int unit, UnitReport& report)
{
    console.StartModule(unit, setup.m_settingsAction == SettingsFileAction::Backup ? "backup" : "restore");
    const bool ended = RunSettingsFile(setup, host);
    // Stored before the cancel check, so an interrupted transfer still reports the result text it
    // has.
    report.settingsResult = setup.m_settingsResult.english;
    console.EndModule(unit, report.settingsResult);
    // Returns with runSucceeded still at its initial true; the cancelled flag is what makes
    // Succeeded false.
    if (!ended || host.IsCancelled())
    {
        report.cancelled = true;
        return;
    }
    // A transfer that ended but did not succeed gives its result text as the problem as well, and
    // Succeeded tests that text.
    if (!setup.m_settingsOk)
        report.problem = report.settingsResult;
    report.runSucceeded = RunSucceeded(setup);
}
