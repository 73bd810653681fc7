/*
 * Carries out one unit's command through the shared CUnitRun and turns what happens into console
 * lines and a UnitReport. WorkOnUnit makes a host, has the run detect the unit and, unless the
 * command is detect, drives the run to its end. The host's overrides answer the run's choices from
 * the command line and fill the report step by step. ReportOutcome then replaces the module rows,
 * the settings text and the paths with those of the run's final summary, and the text functions at
 * the end put the finished report into words.
 */
#include "flash/UnitWork.h"

#include "flash/Console.h"
#include "flash/Terminal.h"
#include "flash/TerminalHost.h"
#include "loaders/ModuleResults.h"
#include "run/UnitRun.h"
#include "run/RunDecisions.h"
#include "run/UpgradeSetup.h"

#include <wx/log.h>

namespace
{
// The terminal's host of one unit's run: the run's notes become the unit's console lines and
// report, and the choosing steps are answered from the command line.
class CUnitWorkHost : public CTerminalHost
{
public:
    // The run, the picks, the console and the report are held by reference, so they must outlive
    // the host; WorkOnUnit sees to it by keeping the host as a local of its own.
    CUnitWorkHost(const CUnitRun& run, const ModulePicks& picks, CConsole& console, int unit, std::mutex& questionLock,
                  const TerminalHostOptions& options, UnitReport& report)
        : CTerminalHost(console, unit, questionLock, options),
          m_run(run),
          m_setup(run.Setup()),
          m_picks(picks),
          m_console(console),
          m_unit(unit),
          m_report(report)
    {
    }

    // Setting found here is what lets WorkOnUnit go on after the detection. A run from files gets
    // no line yet unless it reads the whole unit: DetectionEnded prints one once the main version
    // is known.
    void UnitFound(const CUpgradeSetup& setup) override
    {
        m_report.found = true;
        m_report.recoveryMode = setup.m_session.m_recoveryMode;
        if (setup.m_session.m_recoveryMode)
            Print("found a unit in recovery mode");
        else if (ReadsAll(setup))
            Print(wxString::Format("found %s, reading its versions (about 10 s)", setup.m_session.m_detected.m_model));
    }

    void WorkStarted(RunStep step) override
    {
        // Retries are counted per step: without the reset, those spent on one module would be
        // missing for the next, and its result line would carry the old attempt number.
        StartModule();
        switch (step)
        {
        case RunStep::Detect:
            if (ReadsAll(m_setup))
                m_console.StartModule(m_unit, "detect");
            return;
        case RunStep::LoadMain:
            if (m_setup.m_plan.m_redetect && !m_setup.m_options.m_fromFile)
                Print("the main firmware must change for this unit's configuration: it is loaded first");
            break;
        case RunStep::SettingsFile:
            m_console.StartModule(m_unit, m_setup.m_options.m_settingsAction == SettingsFileAction::Backup ? "backup"
                                                                                                  : "restore");
            return;
        case RunStep::CheckVersions:
            m_console.StartModule(m_unit, "versions");
            return;
        default:
            break;
        }
        // The load steps break out of the switch to get here; the steps that returned above have
        // chosen their own label.
        m_console.StartModule(m_unit, ModuleName(step));
    }

    // Copies the step's outcome from the setup into the report. A lost port is noted only where no
    // problem stands yet, while a refused power cycle or a failed settings transfer replaces an
    // earlier text.
    void WorkEnded(RunStep step) override
    {
        const CUpgradeSetup& setup = m_setup;
        // Noted ahead of the switch because the settings case tests it.
        if (IsCancelled())
            m_report.cancelled = true;
        // The step ended without the port it lost: the record (and a bench's) says why.
        if (PortGivenUp() && m_report.problem.empty())
            m_report.problem = "the serial adapter was disconnected";
        switch (step)
        {
        case RunStep::Detect:
            DetectionEnded();
            return;
        case RunStep::CheckVersions:
            VersionsChecked();
            return;
        case RunStep::SettingsFile:
            m_report.settingsResult = setup.m_outcome.m_settingsResult.english;
            m_console.EndModule(m_unit, m_report.settingsResult);
            // A cancelled transfer gets no problem text, as the cancelled flag alone makes
            // Succeeded() false. The problem takes the same words as the settings result, and
            // UnitResultText leaves out a problem equal to that result.
            if (!m_report.cancelled && !setup.m_outcome.m_settingsOk)
                m_report.problem = m_report.settingsResult;
            return;
        case RunStep::LoadMain:
            // ReportOutcome replaces the path and the settings text when the run is over, but it
            // does not touch the problem set below, which stays in the final report.
            m_report.snapshotPath = PendingSnapshot(setup);
            m_report.settingsResult = setup.m_outcome.m_settingsResult.english;
            if (PowerCycleRefused())
                m_report.problem = "the main firmware did not load and the power-cycle question could not be asked";
            break;
        default:
            break;
        }
        // Only a step that loads a module may reach this line, since the pointer from WorkOfStep
        // is used at once. A step without a module needs a case that returns, as the ones above
        // do.
        const int module = WorkOfStep(step)->module;
        const ModuleResult result = setup.m_outcome.m_results[module];
        // The figures are the last attempt's own; the earlier ones had their lines.
        const wxString attempt = Attempt() > 1 ? wxString::Format(" (attempt %u)", Attempt()) : wxString();
        m_console.EndModule(m_unit, ModuleResultText(result) + attempt);
        m_report.modules.push_back(ModuleReport{ModuleName(step), module, result, ModuleResultText(result), wxString()});
    }

    // Only recovery mode needs an answer here; the HardwareChoice itself is left as the run passed
    // it in.
    bool ChooseHardware(const CUpgradeSetup& setup, HardwareChoice&) override
    {
        if (!setup.m_session.m_recoveryMode)
            return true;
        // The build named on the command line is the user's choice, as the wizard's page takes it.
        if (RecoveryBuildNamed(setup))
        {
            Print(wxString::Format("bringing the unit back with the main firmware of %s", setup.m_options.m_forcedBuild));
            return true;
        }
        // The unit counts as found and no module has failed, so this text is what makes
        // Succeeded() false.
        m_report.problem = RECOVERY_NEEDS_MAIN_IMAGE;
        wxLogMessage("unit in recovery mode: no main image given");
        Print(m_report.problem);
        return false;
    }

    bool ChooseModules(const CUpgradeSetup& setup, ModuleFlags& modules) override
    {
        // The flags arrive holding the run's own proposal, which stands when nothing is picked.
        // Picks replace it instead of adding to it: with only the DSP picked, a main firmware that
        // was proposed is not loaded.
        if (m_picks.Any())
        {
            modules = ModuleFlags{};
            modules[MODULE_MAIN] = m_picks.main;
            modules[MODULE_DSP] = m_picks.dsp;
            modules[MODULE_VIDEO] = m_picks.video;
        }
        // Comes after the picks, so that a video load asked for by name is dropped too when the
        // target has no board for it.
        if (modules[MODULE_VIDEO] && !HasLoadableVideo(setup.m_plan.m_target))
        {
            Print("no H400, H420 or H450 video board: video not loaded");
            modules[MODULE_VIDEO] = false;
        }
        return true;
    }

private:
    // What the unit said it runs after the loads: each module's row, and a line for each.
    void VersionsChecked()
    {
        // Updates the rows WorkEnded added, found again by their module number. Each row but the
        // first is preceded by a comma, as in "main Program OK, now running v1.39, DSP ...";
        // without rows the line stays empty and is not printed.
        wxString line;
        for (ModuleReport& module : m_report.modules)
        {
            module.result = m_setup.m_outcome.m_results[module.module];
            module.text = ModuleResultRow(m_setup, module.module).english;
            module.versionAfter = m_setup.m_outcome.m_versionsAfter[module.module];
            line += (line.empty() ? "" : ", ") + module.name + " " + module.text;
        }
        m_console.EndModule(m_unit, wxString());
        if (!line.empty())
            Print(line);
    }

    // The detection's console line and the report's picture of the unit, the newest one after a
    // re-detection.
    void DetectionEnded()
    {
        if (ReadsAll(m_setup))
            m_console.EndModule(m_unit, wxString());
        else if (m_setup.m_options.m_fromFile && !m_setup.m_session.m_recoveryMode)
            Print(wxString::Format("found %s, main version %s", m_setup.m_session.m_detected.m_model,
                                   m_setup.m_session.m_detected.m_mainVersion));
        m_report.serial = m_setup.m_session.m_serialNumber;
        m_report.detected = m_setup.m_session.m_detected;
        // An open journal written back (or left open) at the detection: the line says so even
        // when nothing else is loaded.
        if (!m_setup.m_outcome.m_settingsResult.empty())
        {
            m_report.settingsResult = m_setup.m_outcome.m_settingsResult.english;
            m_report.snapshotPath = PendingSnapshot(m_setup);
        }
        // Set once and then kept. If the first detection reads main version 1.38 and one after the
        // main load reads 1.39, before still holds 1.38 while detected, assigned above, holds
        // 1.39.
        if (!m_report.before && ReadsAll(m_setup))
            m_report.before = m_setup.m_session.m_detected;
    }

    // Whether the detection reads every version: not in recovery mode, always with carried images,
    // and with images from files only when the whole unit is asked for.
    static bool ReadsAll(const CUpgradeSetup& setup)
    {
        return !setup.m_session.m_recoveryMode && (!setup.m_options.m_fromFile || setup.m_options.m_readWholeUnit);
    }

    // Units share one console, so each line starts with its port. WorkOnUnit fills in the report's
    // port before it makes the host, or the prefix would be empty.
    void Print(const wxString& text) { m_console.Print(m_report.port + ": " + text); }

    const CUnitRun& m_run;
    const CUpgradeSetup& m_setup;
    const ModulePicks& m_picks;
    CConsole& m_console;
    int m_unit;
    UnitReport& m_report;
};

const char* ModuleName(int module)
{
    return WorkOfModule(module).logName;
}
} // namespace

const char* const RECOVERY_NEEDS_MAIN_IMAGE =
    "the unit is in recovery mode: give its main image with --mcu FILE [WORD], or its build with --build BUILD "
    "(detect lists the builds)";

bool UnitReport::Succeeded() const
{
    // For a detection runSucceeded keeps its initial true, so the other three tests decide. A
    // cancelled unit fails even if the modules loaded so far went well.
    return found && !cancelled && problem.empty() && runSucceeded;
}

ModulePicks PicksOf(const FlashOptions& options)
{
    ModulePicks picks;
    picks.main = options.pickMain;
    picks.dsp = options.pickDsp;
    picks.video = options.pickVideo;
    return picks;
}

// Leaves port and detectOnly at their defaults: the port differs from unit to unit, and WorkOnUnit
// sets detectOnly from the command.
TerminalHostOptions HostOptionsOf(const FlashOptions& options)
{
    TerminalHostOptions hostOptions;
    hostOptions.retries = options.retries;
    hostOptions.canAsk = terminal::IsTerminal(terminal::Stream::Input);
    hostOptions.restoreSettings = !options.noRestore;
    hostOptions.allowIncompleteSettings = options.allowIncompleteSettings;
    hostOptions.forceMismatch = options.forceMismatch;
    return hostOptions;
}

// A unit that was not found gets one short reason and returns early, the noted problem going
// before a port that did not open, and that before a cancellation. The rest may therefore rely on
// a unit having been found.
wxString UnitResultText(const UnitReport& report)
{
    if (!report.found && !report.problem.empty())
        return report.problem + ": FAILED";
    if (!report.found && report.notOpened)
        return "could not open the port: " + PortProblemText(*report.notOpened);
    if (!report.found)
        return report.cancelled ? "cancelled before a unit was found" : "no unit found";
    wxString line = report.recoveryMode ? wxString("unit in recovery mode") : report.detected.m_model;
    for (const ModuleReport& module : report.modules)
        line += ", " + module.name + " " + module.text;
    // Keeps the part ahead of the reason: "video not loaded: <why>" becomes "video not loaded".
    // ReportOutcome must go on writing the first colon right after those words.
    for (const wxString& notLoaded : report.notLoaded)
        line += ", " + notLoaded.BeforeFirst(':');
    if (!report.settingsResult.empty())
        line += ", user settings " + report.settingsResult;
    if (report.cancelled)
        line += ", cancelled";
    if (report.dryRun)
        line += " (dry run: nothing was written to the unit)";
    if (!report.problem.empty() && report.problem != report.settingsResult)
        line += " (" + report.problem + ")";
    // The path is of use only when the settings may still have to be brought back, so a successful
    // unit does not mention it.
    if (!report.snapshotPath.empty() && !report.Succeeded())
        line += "; user settings kept in " + report.snapshotPath;
    line += report.Succeeded() ? ": OK" : ": FAILED";
    return line;
}

// The run must have taken its request already, since the port is read from its setup. A cancelled
// detection, a unit not found and the detect command each return before the run is driven, and so
// without ReportOutcome.
void WorkOnUnit(FlashCommand command, CUnitRun& run, const ModulePicks& picks, CConsole& console, int unit,
                std::mutex& questionLock, const TerminalHostOptions& options, UnitReport& report)
{
    const CUpgradeSetup& setup = run.Setup();
    report.port = setup.m_options.m_commandLinePort;
    console.SetStatus(unit, "looking for the unit");
    // Works on a copy because the caller's options are const and may serve other units.
    TerminalHostOptions hostOptions = options;
    hostOptions.detectOnly = command == FlashCommand::Detect;
    CUnitWorkHost host(run, picks, console, unit, questionLock, hostOptions, report);
    // The port is the command line's: the run's port step takes it.
    run.PassStep(RunStep::ComPort);
    const StepMove found = run.Detect(host);
    // Tested before report.found, so that a detection cut short by Ctrl+C is not told as a port
    // without a unit.
    if (host.IsCancelled())
    {
        report.cancelled = true;
        return;
    }
    if (!report.found)
    {
        const std::vector<PortDiagnosis> notOpened = PortsNotOpened(setup);
        if (!notOpened.empty())
        {
            report.notOpened = notOpened.front();
            console.Print(wxString::Format("cannot open %s: %s", report.port, PortProblemText(notOpened.front())));
        }
        else
            console.Print(wxString::Format("%s: no unit found", setup.m_session.m_portName));
        return;
    }
    console.SetStatus(unit, setup.m_session.m_recoveryMode ? wxString("in recovery mode") : "found " + setup.m_session.m_detected.m_model);
    if (command == FlashCommand::Detect)
    {
        // Otherwise proposed stays false, which tells the report's readers that carried and
        // updateAvailable hold nothing.
        if (!setup.m_session.m_recoveryMode && !setup.m_options.m_fromFile)
        {
            const ModuleFlags ticks = run.ProposeWithoutLoading();
            report.proposed = true;
            report.carried = setup.m_plan.m_target;
            // The array's order is fixed as main, DSP, video, whatever the values of the MODULE_
            // constants used to look up the ticks.
            report.updateAvailable[0] = ticks[MODULE_MAIN];
            report.updateAvailable[1] = ticks[MODULE_DSP];
            report.updateAvailable[2] = ticks[MODULE_VIDEO];
        }
        return;
    }

    run.Drive(host, RunStep::Detect, found);
    // No return here, unlike after the detection: a load cut short still has results and perhaps a
    // settings snapshot to report.
    if (host.IsCancelled())
        report.cancelled = true;
    // A recovery that ended before the unit said who it is: its settings did not go back.
    if (setup.m_session.m_recoveryMode && !setup.m_options.m_fast &&
        RecoveryMarked(RecoveryMarkFolder(FrontEndMainLoadOptions()), setup.m_session.m_portName))
        console.Print(wxString::Format("%s: the unit's user settings were not written back; the next load on %s "
                                       "offers its newest snapshot",
                                       report.port, report.port));
    // The run is over: its final outcome is the report's, as it is the wizard's summary.
    ReportOutcome(setup, report);
    // Once, where the settings read before the main load are kept, now that they are all back.
    if (!report.savedSnapshot.empty())
        console.Print(wxString::Format("%s: user settings saved in %s%s", report.port, report.savedSnapshot,
                                       report.savedSnapshotCopy.empty() ? wxString()
                                                                        : " and " + report.savedSnapshotCopy));
    if (command == FlashCommand::Load)
    {
        // The full reasons are told here, as the unit's result line leaves them out.
        for (const wxString& line : report.notLoaded)
        {
            wxLogMessage("%s", line);
            console.Print(report.port + ": " + line);
        }
        if (report.modules.empty() && report.problem.empty() && !report.cancelled)
            console.Print(wxString::Format("%s: every module is current: nothing to load", report.port));
    }
    else
    {
        // A settings command loads no modules, so the list is emptied to keep them out of the
        // result line.
        report.notLoaded.clear();
    }
}

void ReportOutcome(const CUpgradeSetup& setup, UnitReport& report)
{
    const RunSummary summary = SummarizeRun(setup);
    // The host has already added rows while the run went on; without clearing them a loaded module
    // would be listed twice.
    report.modules.clear();
    for (const SummaryRow& row : summary.modules)
        report.modules.push_back(ModuleReport{ModuleName(row.module), row.module, row.result, row.text.english,
                                              row.versionAfter});
    report.settingsResult = summary.settings.english;
    report.snapshotPath = summary.pendingSnapshot;
    report.savedSnapshot = summary.savedSnapshot;
    report.savedSnapshotCopy = summary.savedSnapshotCopy;
    // Only ever set, so that a cancellation noted earlier is not lost when the summary does not
    // tell of one.
    if (summary.cancelled)
        report.cancelled = true;
    report.notLoaded.clear();
    for (const ModuleNotLoaded& missing : summary.notLoaded)
        report.notLoaded.push_back(wxString::Format("%s not loaded: %s", ModuleName(missing.module), missing.reason));
    // A run that stopped before its end fails, even if what it got done succeeded.
    report.runSucceeded = summary.succeeded && summary.over;
    report.dryRun = setup.m_options.m_dryRun;
    report.leftInBootRom = summary.bootRom.left;
    report.bootRomModel = summary.bootRom.model;
    report.bootRomBuild = summary.bootRom.build;
    report.bootRomFile = summary.bootRom.file;
}

wxString BootRomAdvice(const UnitReport& report)
{
    if (!report.leftInBootRom)
        return wxString();
    // An image file goes before a build. With file F and model M the command ends in "--mcu F
    // --model M"; with no file but build B, in "--model M --build B"; with neither, it names only
    // the port.
    wxString command = "k3xx-flash load --port " + report.port;
    if (!report.bootRomFile.empty())
        command += " --mcu " + report.bootRomFile + (report.bootRomModel.empty() ? wxString() : " --model " + report.bootRomModel);
    else if (!report.bootRomBuild.empty())
        command += " --model " + report.bootRomModel + " --build " + report.bootRomBuild;
    return "the unit is left in its boot ROM without its main firmware: switch it off and on, then bring it back "
           "with " + command;
}
