/*
 * Carries one unit's run from detection through the choices and loads to the check of the
 * versions. Drive is the loop for a front end without pages: it does the work of the current step,
 * takes the StepMove that comes back and lets FollowMove turn it into the next step, until the run
 * is finished, finds no unit or is cancelled. The steps share one CUpgradeSetup: detection fills
 * in the session, the choices fill in the plan and the loads write their results into the outcome,
 * which later steps read. The host is told of progress, asked for decisions and polled for
 * cancellation. A dry run goes through the same steps but ends its loads in checks and notes.
 */
#include "run/UnitRun.h"

#include "run/MainLoadRun.h"
#include "loaders/ModuleResults.h"
#include "loaders/PortRegain.h"
#include "run/RunLoads.h"
#include "loaders/UnitDetection.h"
#include "settings/SettingsTransaction.h"
#include "settings/SettingsJournal.h"
#include "serial/ComPort.h"
#include "serial/PortDiagnosis.h"
#include "serial/PortName.h"
#include "serial/UnitProtocol.h"
#include "settings/UnitSettings.h"
#include "run/CommandLine.h"
#include "run/UpgradeSetup.h"

#include <wx/log.h>
#include <wx/utils.h>

#include <algorithm>
#include <vector>

namespace
{
// How long a pause sleeps at a time before it looks at the cancellation again.
const unsigned PAUSE_SLICE_MS = 50;

// A session without a port object and one whose port has been closed both count as not open, so a
// caller that gets true may dereference the pointer.
bool PortOpen(const CUpgradeSetup& setup)
{
    return setup.m_session.m_port != nullptr && setup.m_session.m_port->IsOpen();
}
} // namespace

// Sleeps in short slices so that a cancellation is noticed within about one slice instead of after
// the whole wait. Pause(120) sleeps 50, 50 and 20 ms; Pause(0) does not sleep and just reports
// whether the run goes on. False means cancelled.
bool CRunHost::Pause(unsigned milliseconds)
{
    unsigned waited = 0;
    while (waited < milliseconds)
    {
        if (IsCancelled())
            return false;
        // The loop condition keeps waited below milliseconds, so this unsigned subtraction cannot
        // wrap round, and the last slice is cut to what is left.
        const unsigned slice = std::min(PAUSE_SLICE_MS, milliseconds - waited);
        wxMilliSleep(slice);
        waited += slice;
    }
    // Catches a cancellation that came during the last slice, which the test at the top of the
    // loop no longer sees.
    return !IsCancelled();
}

// A step without an entry in the work table gives an empty name rather than an error.
wxString CRunHost::ModuleName(RunStep step) const
{
    const StepWork* work = WorkOfStep(step);
    return work ? wxString(work->logName) : wxString();
}

// The choice comes in holding the proposal; leaving it untouched and returning true accepts it.
// The two defaults below work the same way.
bool CRunHost::ChooseHardware(const CUpgradeSetup&, HardwareChoice&)
{
    return true;
}

bool CRunHost::ChooseVideoOptions(const CUpgradeSetup&, VideoOptions&)
{
    return true;
}

bool CRunHost::ChooseModules(const CUpgradeSetup&, ModuleFlags&)
{
    return true;
}

wxArrayString AutoDetectPorts()
{
    wxArrayString ports;
    EnumerateComPorts(ports);
    ports.Sort(ComparePortNames);
    return ports;
}

// m_setup refers to the object m_owned holds, so m_owned has to be declared before m_setup in the
// class: members are initialized in the order of their declaration, and the other way round this
// would dereference a pointer not yet set.
CUnitRun::CUnitRun() : m_owned(std::make_unique<CUpgradeSetup>()), m_setup(*m_owned) {}

CUnitRun::CUnitRun(const MainLoadOptions& mainLoadOptions)
    : m_owned(std::make_unique<CUpgradeSetup>()), m_setup(*m_owned), m_mainLoadOptions(mainLoadOptions)
{
}

// m_owned stays empty here, so the destructor leaves the caller's state alone.
CUnitRun::CUnitRun(CUpgradeSetup& setup) : m_setup(setup) {}

CUnitRun::CUnitRun(CUpgradeSetup& setup, const MainLoadOptions& mainLoadOptions)
    : m_setup(setup), m_mainLoadOptions(mainLoadOptions)
{
}

// Defined here and not in the header because the header only declares CUpgradeSetup, and
// unique_ptr needs the complete type to delete it.
CUnitRun::~CUnitRun() = default;

bool CUnitRun::ParseCommandLine(const wxArrayString& args, CCommandLineError& error)
{
    return m_setup.ParseCommandLine(args, error);
}

// The timings are copied into the search when FindUnit runs, so they have to be set before the
// detection they are meant for.
void CUnitRun::UseUnitTimings(const UnitTimings& timings)
{
    m_setup.m_options.m_unitTimings = timings;
}

bool CUnitRun::TakeRequest(const RunRequest& request, CCommandLineError& error)
{
    return TakeRunRequest(m_setup, request, error);
}

void CUnitRun::PassStep(RunStep step)
{
    ::PassStep(m_setup, step);
}

bool CUnitRun::StepApplies(RunStep step) const
{
    return ::StepApplies(m_setup, step);
}

RunStep CUnitRun::FollowMove(RunStep from, const StepMove& move)
{
    return ::FollowMove(m_setup, from, move);
}

void CUnitRun::ChoosePort(const wxString& portName)
{
    m_setup.m_session.m_portName = portName;
    // Without this, a re-detection still pending would make Detect keep the open port and pass
    // over the one just chosen.
    m_setup.m_plan.m_redetect = false;
}

void CUnitRun::ApplyHardware(const HardwareChoice& choice)
{
    ::ApplyHardware(m_setup, choice);
}

void CUnitRun::ApplyVideoOptions(const VideoOptions& options)
{
    ::ApplyVideoOptions(m_setup, options);
}

void CUnitRun::ApplyModules(const ModuleFlags& modules)
{
    ::ApplyModules(m_setup, modules);
}

// Notes at the end of a step's work, whichever way it ends, whether the host cut it short.
struct CUnitRun::CancelNote
{
    CUnitRun& run;
    const CRunHost& host;
    ~CancelNote() { run.NoteCancelled(host); }
};

// Sets the flag and does not clear it, so a later step that ends normally leaves an earlier
// cancellation standing.
void CUnitRun::NoteCancelled(const CRunHost& host)
{
    if (host.IsCancelled())
        m_setup.m_outcome.m_cancelled = true;
}

void CUnitRun::EndRun()
{
    m_setup.m_outcome.m_over = true;
}

// For the early returns of Drive, which would otherwise leave without marking the run as over.
RunStep CUnitRun::EndedAt(RunStep step)
{
    EndRun();
    return step;
}

// Without options of its own the run asks for the front end's anew at each call, so the folders
// are those in force at that moment, not those at construction.
MainLoadOptions CUnitRun::MainLoadOptionsOf() const
{
    return m_mainLoadOptions ? *m_mainLoadOptions : FrontEndMainLoadOptions();
}

// Returns false both when nothing answered and when the search was cut short before a unit was
// found; the caller tells the two apart by asking the host.
bool CUnitRun::FindUnit(CRunHost& host)
{
    CUpgradeSetup& setup = m_setup;
    // Dropped before the search, so a search that finds nothing leaves the session without a port
    // and later PortOpen tests fail cleanly.
    setup.m_session.m_port.reset();
    wxArrayString names;
    if (!setup.m_session.m_portName.empty())
    {
        wxLogMessage("%s selected", setup.m_session.m_portName);
        names.push_back(setup.m_session.m_portName);
    }
    else
    {
        wxLogMessage("Auto Detect selected");
        names = AutoDetectPorts();
    }
    // The recovery probe is left out when the run programs only modules other than the main one.
    UnitSearch search;
    search.probeRecovery = ProbesRecovery(setup);
    search.trace = setup.m_session.m_trace.get();
    search.timings = setup.m_options.m_unitTimings;
    std::vector<CFoundUnit> units = FindUnits(names, search, host);
    if (units.empty())
        return false;
    // Should several ports have a unit, the run takes the first of the list and leaves the others.
    TakeFoundUnit(setup, units.front());
    return true;
}

// Works in a fixed order: find the unit unless the port is kept, read it, settle what an earlier
// load or recovery left undone, then decide which choice comes next. The leftovers come before any
// choice because a new load would otherwise start from a unit that may still be on factory
// settings.
StepMove CUnitRun::Detect(CRunHost& host)
{
    // Declared first and therefore destroyed last, so every return below, early ones included,
    // passes through the cancellation check.
    const CancelNote note{*this, host};
    CUpgradeSetup& setup = m_setup;
    StartDetection(setup);
    // A re-detection keeps the port, if there still is one.
    const bool again = setup.m_plan.m_redetect && setup.m_session.m_port;
    if (!again)
    {
        if (!FindUnit(host))
        {
            // A cancelled search finds nothing either; asked first, so that it is not reported as
            // a missing unit and the ports are not checked for nothing.
            if (host.IsCancelled())
                return RunStep::Detect;
            wxLogMessage("no unit was found");
            // What the not-found page tells about the ports tried; checked here, off the window thread.
            setup.m_session.m_portsCheck = CheckPortsAfterSearch(setup.m_session.m_portName);
            return RunStep::NotFound;
        }
        if (host.IsCancelled())
            return RunStep::Detect;
        host.UnitFound(setup);
        // Read while the loader holds the port: the timer the settings' echoes will wait for.
        const PortDescription found = DescribePort(setup.m_session.m_portName);
        LogLatencyTimer(found, found.latencyTimerMs,
                        LatencyTimerSavingSeconds(found.latencyTimerMs, LOW_LATENCY_TIMER_MS, UNIT_BIT_RATE));
    }
    host.WorkStarted(RunStep::Detect);
    setup.m_session.m_serialNumber = ReadFoundUnit(setup, host);
    const wxString& serialNumber = setup.m_session.m_serialNumber;
    // Skipped on a re-detection, since the fresh detection before it has been through here, and in
    // recovery mode. The port is tested again after the reading because the calls below
    // dereference it.
    if (!again && !setup.m_session.m_recoveryMode && PortOpen(setup) && !host.IsCancelled())
    {
        // An open journal wins over everything: the unit may be on its factory settings since a
        // load that never wrote them back, and it gets them before anything else is done to it.
        const MainLoadOptions options = MainLoadOptionsOf();
        const SettingsPlaces places = SettingsPlacesOf(options);
        // The mark is looked up by port name alone, so the unit now on the port need not be the
        // one that was being recovered; the factory settings test below settles that.
        const bool recoveryCut = RecoveryOfPortMarked(options, setup.m_session.m_portName);
        bool keepMark = false;
        SettingsJournal journal;
        switch (FindOpenJournal(places, serialNumber, journal))
        {
        case JournalLookup::One:
            // The fast mode's main load would wipe them again: they stay open for a load that keeps them.
            if (setup.m_options.m_fast)
            {
                wxLogMessage("with the fast mode the open journal %s is not written back; a load without it does",
                             journal.path);
                RecordOpenJournalLeft(setup, places, journal);
            }
            else if (setup.m_options.m_dryRun)
            {
                const wxString what = wxString::Format(
                    "an earlier load left %zu user settings of this unit in the open journal %s: a load writes them "
                    "back first",
                    journal.values.size(), journal.path);
                wxLogMessage("dry run: %s", what);
                host.DryRunNote(what);
            }
            else
                FinishOpenJournal(*setup.m_session.m_port, host, setup, places, journal);
            break;
        // With more than one open journal none is written back; the case is just recorded.
        case JournalLookup::Several:
            RecordSeveralOpenJournals(setup, journal.path);
            break;
        case JournalLookup::None:
            // A recovery on this port ended before the unit said who it is (a Ctrl+C, a pull at
            // the end of its image): the unit may run its new firmware on factory settings.
            if (recoveryCut && !serialNumber.empty())
            {
                wxLogMessage("a recovery on %s ended before the unit had its settings back", setup.m_session.m_portName);
                if (setup.m_options.m_dryRun)
                {
                    host.DryRunNote("a recovery on this port ended before the unit had its user settings back: a load "
                                    "offers its newest snapshot first");
                }
                else if (setup.m_options.m_fast)
                {
                    // The fast mode's main load would wipe them again: the mark stays for a load
                    // that keeps them.
                    wxLogMessage("with the fast mode the unit's settings are not written back; a load without it does");
                    RecordRecoveryLeftInFastMode(setup);
                    // Keeps the clearing after the switch from removing the mark, which a later
                    // load without the fast mode still needs.
                    keepMark = true;
                }
                else if (!UnitOnFactorySettings(*setup.m_session.m_port, host, setup.m_session.m_detected.m_mainVersion))
                {
                    // Not the unit that was recovered, or one that has its settings again: an older
                    // snapshot must not go over them.
                    wxLogMessage("the unit on %s has settings of its own: no snapshot is written over them",
                                 setup.m_session.m_portName);
                }
                else
                {
                    RestoreUnitSettings(*setup.m_session.m_port, host, setup, options);
                }
            }
            break;
        }
        // The mark goes once a unit with a known serial number has been dealt with, also when it
        // turned out to have settings of its own. An empty serial number, a cancellation or a dry
        // run leaves it for the next detection.
        if (recoveryCut && !serialNumber.empty() && !host.IsCancelled() && !keepMark && !setup.m_options.m_dryRun)
            ClearRecoveryOfPort(options, setup.m_session.m_portName);
    }
    host.WorkEnded(RunStep::Detect);
    if (host.IsCancelled())
        return RunStep::Detect;
    return FinishDetection(setup) == AfterDetection::SelectUpgrade ? RunStep::SelectFirmware : RunStep::SelectHardware;
}

// Asks about a mismatched image first, then either checks (dry run) or loads, and turns the result
// into the next step. The question comes before the dry run branch, so a dry run asks it too and
// can end on the same refusal.
StepMove CUnitRun::LoadMain(CRunHost& host)
{
    const CancelNote note{*this, host};
    CUpgradeSetup& setup = m_setup;
    // Before anything is read from or sent to the unit: a file for another unit is not loaded
    // without the user's word.
    const MainImageMismatch mismatch = FindMainImageMismatch(setup);
    if (mismatch.Found())
    {
        wxLogMessage("%s", mismatch.Describe().english);
        if (!host.AskLoadMismatchedImage(mismatch))
        {
            wxLogMessage("the main image file is not loaded into this unit; nothing was erased");
            RecordMainImageRefused(setup, mismatch);
            return RunStep::CheckVersions;
        }
        wxLogMessage("loading the main image file all the same, as the user chose");
    }
    if (setup.m_options.m_dryRun)
        return CheckMainLoad(host);
    host.WorkStarted(RunStep::LoadMain);
    const MainLoadEnd end = RunMainLoad(host, setup, MainLoadOptionsOf());
    host.WorkEnded(RunStep::LoadMain);
    // A unit without its main firmware can take nothing else.
    if (setup.m_outcome.m_results[MODULE_MAIN] != ModuleResult::ProgramOk)
        return RunStep::CheckVersions;
    // Reached only with the main firmware in. Redetect goes back to Detect, where the unit is read
    // again; NextStep leaves the switch and lets the step order decide.
    switch (end)
    {
    case MainLoadEnd::Summary: return RunStep::CheckVersions;
    case MainLoadEnd::Redetect: return RunStep::Detect;
    case MainLoadEnd::NextStep: break;
    }
    return StepMove::Next();
}

// Goes through what the real load depends on, without writing firmware: an open port, an image,
// and a place for the settings journal or the recovery mark. The first that fails ends the run at
// the version check; if all hold, the result is WouldLoad.
StepMove CUnitRun::CheckMainLoad(CRunHost& host)
{
    CUpgradeSetup& setup = m_setup;
    ModuleResult& result = setup.m_outcome.m_results[MODULE_MAIN];
    // Set to the failure first, so that each early return below leaves the right result; only the
    // end of the method replaces it. The reference writes straight into the outcome.
    result = ModuleResult::LoadError;
    if (!PortOpen(setup))
    {
        wxLogMessage("dry run: no port open to the unit");
        return RunStep::CheckVersions;
    }
    if (setup.m_plan.m_mcuData.GetImageData(0) == nullptr)
    {
        wxLogMessage("dry run: no main image chosen");
        return RunStep::CheckVersions;
    }
    // The load keeps the settings in a journal that must be safe on disk before anything is erased.
    if (!setup.m_session.m_recoveryMode && !setup.m_options.m_fast)
    {
        wxString folder;
        wxString why;
        // The load asks the serial number as the dry run does; the unit only answers.
        const bool serialKnown =
            !SerialNumberForJournal(*setup.m_session.m_port, host, setup.m_session.m_serialNumber, why).empty();
        // The folders are probed only when the serial number is known, so the second check cannot
        // overwrite the reason the first one gave.
        if (!serialKnown || !ProbeSettingsJournalFolders(SettingsPlacesOf(MainLoadOptionsOf()).journalFolders, folder, why))
        {
            SettingsOutcome outcome;
            outcome.stage = SettingsStage::NotSafe;
            outcome.why = why;
            RecordSettingsOutcome(setup, outcome);
            wxLogMessage("dry run: the user settings could not be kept: %s", why);
            return RunStep::CheckVersions;
        }
        host.DryRunNote(wxString::Format("the user settings would be read and kept in %s", folder));
    }
    else if (!setup.m_options.m_fast)
    {
        // A recovery marks its port first, or does not begin.
        wxString why;
        if (!ProbeRecoveryMarkFolders(MainLoadOptionsOf(), why))
        {
            RecordRecoveryNotMarked(setup, RecoveryMarkFolderNames(MainLoadOptionsOf()));
            wxLogMessage("dry run: the recovery could not be marked: %s", why);
            return RunStep::CheckVersions;
        }
        // Whether the unit has a snapshot is known only once its new firmware says who it is.
        wxString folder;
        // Unlike the mark above, a failure here is only noted and the dry run goes on: the
        // recovery itself does not depend on the snapshot.
        if (!ProbeSettingsJournalFolders(SettingsPlacesOf(MainLoadOptionsOf()).journalFolders, folder, why))
            host.DryRunNote(wxString::Format("a snapshot of the unit's settings could not be written back: %s", why));
    }
    // A file given by the user is named in place of the build. For build K330_GX40B_DAB at v1.39
    // in recovery mode the note reads "the main firmware of K330_GX40B_DAB (v1.39) would be loaded
    // through the unit's boot ROM".
    const wxString image = setup.m_options.m_mainFile.empty() ? setup.m_plan.m_target.m_build : setup.m_options.m_mainFile;
    const wxString what = wxString::Format("the main firmware of %s (%s) would be loaded%s", image,
                                           setup.m_plan.m_mcuData.GetVersion(),
                                           setup.m_session.m_recoveryMode ? " through the unit's boot ROM" : "");
    wxLogMessage("dry run: %s", what);
    host.DryRunNote(what);
    result = ModuleResult::WouldLoad;
    return StepMove::Next();
}

// Needs a step that has an entry in the work table, as the three board steps do; the pointer is
// not tested. It moves on to the next step even after LoadError, so one board without an image
// does not keep the other from being checked.
StepMove CUnitRun::CheckBoardLoad(CRunHost& host, RunStep step)
{
    const StepWork& work = *WorkOfStep(step);
    ModuleResult& result = m_setup.m_outcome.m_results[work.module];
    const BoardLoad board = work.board.value_or(BoardLoad::Dsp);
    if (!PortOpen(m_setup) || !BoardImageAvailable(m_setup, board))
    {
        wxLogMessage("dry run: %s not loaded: %s", work.logName,
                     PortOpen(m_setup) ? "no image for its board" : "no port open to the unit");
        result = ModuleResult::LoadError;
        return StepMove::Next();
    }
    const wxString what = wxString::Format("the %s firmware would be loaded", work.logName);
    wxLogMessage("dry run: %s", what);
    host.DryRunNote(what);
    result = ModuleResult::WouldLoad;
    return StepMove::Next();
}

// A refused image skips just this board. In a real load, too, a board that failed or was skipped
// lets the run go on.
StepMove CUnitRun::LoadBoard(CRunHost& host, RunStep step)
{
    const CancelNote note{*this, host};
    // Before anything is sent to the board: a board's loader sent to another board cannot program it.
    const VideoImageMismatch mismatch = FindVideoImageMismatch(m_setup, WorkOfStep(step)->board.value_or(BoardLoad::Dsp));
    if (mismatch.Found())
    {
        wxLogMessage("%s: the video image file is not loaded into this unit", mismatch.Describe().english);
        RecordVideoImageRefused(m_setup, mismatch);
        return StepMove::Next();
    }
    if (m_setup.m_options.m_dryRun)
        return CheckBoardLoad(host, step);
    host.WorkStarted(step);
    const LoadOutcome outcome = ::LoadBoard(m_setup, host, WorkOfStep(step)->board.value_or(BoardLoad::Dsp), host.ModuleName(step));
    host.WorkEnded(step);
    // Terminated is the one outcome that leaves out the remaining loads; it still goes by way of
    // the version check, because earlier modules may have gone in.
    return outcome == LoadOutcome::Terminated ? StepMove(RunStep::CheckVersions) : StepMove::Next();
}

StepMove CUnitRun::CheckVersions(CRunHost& host)
{
    const CancelNote note{*this, host};
    CUpgradeSetup& setup = m_setup;
    host.WorkStarted(RunStep::CheckVersions);
    // ProgramOk alone counts as gone in; a module that was skipped, failed or only checked in a
    // dry run is not asked for its version.
    const auto wentIn = [&setup](int module) { return setup.m_outcome.m_results[module] == ModuleResult::ProgramOk; };
    CComPort& port = *setup.m_session.m_port;
    const VersionsAfterLoad read = ExchangeRegainingPort(port, host, [&] {
        return ReadVersionsAfterLoad(port, host, wentIn(MODULE_MAIN), wentIn(MODULE_DSP), wentIn(MODULE_VIDEO));
    });
    // A cancelled read may have stopped halfway, and recording its gaps would change the results
    // of modules that did load.
    if (!host.IsCancelled())
    {
        const wxString versions[MODULE_COUNT] = {read.main, read.dsp, read.video};
        RecordVersionsAfterLoad(setup, versions);
    }
    host.WorkEnded(RunStep::CheckVersions);
    return RunStep::Finished;
}

StepMove CUnitRun::TransferSettings(CRunHost& host)
{
    const CancelNote note{*this, host};
    host.WorkStarted(RunStep::SettingsFile);
    const bool ended = RunSettingsFile(m_setup, host);
    host.WorkEnded(RunStep::SettingsFile);
    // When the transfer has not ended, the move names this same step again instead of the summary.
    return ended ? StepMove(RunStep::Finished) : StepMove(RunStep::SettingsFile);
}

// Makes the choosing moves of Drive in the same order, with each proposal applied before the next
// is made, because the video options depend on the hardware just applied. The modules are returned
// but not applied; the target in the run's state does change.
ModuleFlags CUnitRun::ProposeWithoutLoading()
{
    CUpgradeSetup& setup = m_setup;
    ::PassStep(setup, RunStep::SelectHardware);
    ::ApplyHardware(setup, ProposeHardware(setup));
    ::PassStep(setup, RunStep::SelectVideoOptions);
    if (::StepApplies(setup, RunStep::SelectVideoOptions))
        ::ApplyVideoOptions(setup, ProposeVideoOptions(setup));
    ::PassStep(setup, RunStep::SelectFirmware);
    return ProposeModules(setup);
}

// Each pass does one step's work and follows its move. Steps that only choose leave the move at
// Next; steps that work with the unit may jump, for example from LoadMain back to Detect.
RunStep CUnitRun::Drive(CRunHost& host, RunStep from, const StepMove& move)
{
    CUpgradeSetup& setup = m_setup;
    RunStep step = ::FollowMove(setup, from, move);
    while (step != RunStep::Finished && step != RunStep::NotFound)
    {
        StepMove next = StepMove::Next();
        switch (step)
        {
        case RunStep::Welcome:
        case RunStep::ComPort:
        case RunStep::NotFound:
        case RunStep::Finished:
            break;
        case RunStep::Detect:
            next = Detect(host);
            break;
        case RunStep::SelectHardware:
        {
            HardwareChoice choice = ProposeHardware(setup);
            // A refusal leaves the proposal unapplied and returns at once, so no load or version
            // check follows. The other two choices do the same.
            if (!host.ChooseHardware(setup, choice))
                return EndedAt(RunStep::Finished);
            ::ApplyHardware(setup, choice);
            break;
        }
        case RunStep::SelectVideoOptions:
        {
            VideoOptions options = ProposeVideoOptions(setup);
            if (!host.ChooseVideoOptions(setup, options))
                return EndedAt(RunStep::Finished);
            ::ApplyVideoOptions(setup, options);
            break;
        }
        case RunStep::SelectFirmware:
        {
            ModuleFlags modules = ProposeModules(setup);
            if (!host.ChooseModules(setup, modules))
                return EndedAt(RunStep::Finished);
            // Comes after the host's answer and overrides it. After a re-detection the modules are
            // proposed afresh, and a newly ticked main firmware would otherwise lead to the same
            // load and re-detection again.
            if (setup.m_outcome.m_mainLoaded)
                modules[MODULE_MAIN] = false;
            ::ApplyModules(setup, modules);
            break;
        }
        case RunStep::LoadMain:
            next = LoadMain(host);
            break;
        case RunStep::LoadDsp:
        case RunStep::LoadGx40:
        case RunStep::LoadGx40b:
            next = LoadBoard(host, step);
            break;
        case RunStep::SettingsFile:
            next = TransferSettings(host);
            break;
        case RunStep::CheckVersions:
            next = CheckVersions(host);
            break;
        }
        // Leaves before the move is followed, so the step returned is the one that was cut short
        // and not the one after it.
        if (host.IsCancelled())
            break;
        step = ::FollowMove(setup, step, next);
    }
    EndRun();
    return step;
}
