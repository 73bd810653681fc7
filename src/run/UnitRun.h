// The run, once, for every front end: the connection to one unit (the open port and the identity
// read from it, kept in the run's state) and the work of each step in the order RunSteps gives.
// A front end supplies only what differs, through CRunHost: the wizard's pages answer the choosing
// steps and paint the progress; k3xx-flash answers from its options and prints.
//
// A front end without pages drives a whole run with Drive:
//
//     CUpgradeSetup setup;              // the run's state: options, port, unit, images, results
//     setup.m_options.m_commandLinePort = "/dev/ttyUSB0";
//     CUnitRun run(setup);
//     CRunHost host;                    // or a host of its own that shows progress
//     run.Drive(host);                  // detect, propose, load; setup.m_outcome.m_results tells the rest
//
// The wizard runs the same steps one page at a time: its dialog moves with FollowMove's rule and
// each step class calls the one function of CUnitRun that does its work.
#pragma once

#include "run/MainLoadRun.h"
#include "run/RunSteps.h"
#include "loaders/LoadHost.h"
#include "run/RunDecisions.h"

#include <wx/arrstr.h>
#include <wx/string.h>

#include <memory>
#include <optional>

class CUpgradeSetup;
struct CCommandLineError;
struct RunRequest;

// What a front end supplies to a run besides the loaders' host: notes of the run's progress and,
// for a front end without pages, the answers of the choosing steps. Every default takes what the
// run proposes.
class CRunHost : public CLoadHost
{
public:
    // The loaders' host with nothing to show and no one to ask.
    void SetMessage(const wxString&) override {}
    void SetSegments(const double*, int) override {}
    void SetSegment(int) override {}
    void SetProgress(int) override {}
    void StartProgress(int, int) override {}
    RetryChoice AskRetry(const wxString&) override { return RetryChoice::Skip; }
    bool AskPowerCycle() override { return false; }
    bool IsCancelled() const override { return false; }
    bool Pause(unsigned milliseconds) override;

    // The unit was found on setup.m_session.m_portName and is about to be read (in recovery mode: it sits in
    // its boot ROM). Not called on the re-detection after a main load.
    virtual void UnitFound(const CUpgradeSetup& setup) { (void)setup; }
    // A step's work with the unit starts and ends (detection, a module load, a settings transfer).
    virtual void WorkStarted(RunStep step) { (void)step; }
    virtual void WorkEnded(RunStep step) { (void)step; }
    // The module's name in the retry question.
    virtual wxString ModuleName(RunStep step) const;
    // The main image file is meant for another unit (FindMainImageMismatch): true to load it all
    // the same. Nothing has been sent to the unit yet. A front end that cannot ask refuses it.
    virtual bool AskLoadMismatchedImage(const MainImageMismatch& mismatch)
    {
        (void)mismatch;
        return false;
    }
    // A dry run (RunOptions::m_dryRun): what the run would do at this point, in English ("the main
    // firmware of K330_GX40B_DAB (v1.39) would be loaded"); nothing was written to the unit.
    virtual void DryRunNote(const wxString& what) { (void)what; }

    // The choosing steps, for Drive: the proposal comes in, the answer goes out; false ends the run
    // at the summary without a load.
    virtual bool ChooseHardware(const CUpgradeSetup& setup, HardwareChoice& choice);
    virtual bool ChooseVideoOptions(const CUpgradeSetup& setup, VideoOptions& options);
    virtual bool ChooseModules(const CUpgradeSetup& setup, ModuleFlags& modules);
};

// The ports an Auto Detect tries, in the order the user sees them: every serial port of the
// machine, sorted by ComparePortNames.
wxArrayString AutoDetectPorts();

class CUnitRun
{
public:
    // A run of its own state, for a front end: it reads its options with ParseCommandLine or
    // TakeRequest and from then on sees the state only through Setup().
    CUnitRun();
    explicit CUnitRun(const MainLoadOptions& mainLoadOptions);
    // A run on a state the caller keeps (the core's own callers and the tests). The state must
    // outlive the run. The main load keeps the settings snapshot beside log.txt and in the user's
    // own folder as they are when it starts (FrontEndMainLoadOptions), or where the options say.
    explicit CUnitRun(CUpgradeSetup& setup);
    CUnitRun(CUpgradeSetup& setup, const MainLoadOptions& mainLoadOptions);
    ~CUnitRun();

    CUnitRun(const CUnitRun&) = delete;
    CUnitRun& operator=(const CUnitRun&) = delete;

    // The run's state as the front ends see it: read only. Its parts are written here, by the
    // steps' work and the Apply calls below.
    const CUpgradeSetup& Setup() const { return m_setup; }

    // --- Reading the options, before the first step

    // The wizard's command line (CUpgradeSetup::ParseCommandLine).
    bool ParseCommandLine(const wxArrayString& args, CCommandLineError& error);
    // What a front end of its own options asks for (k3xx-flash): the files read and checked, the
    // port and its trace.
    bool TakeRequest(const RunRequest& request, CCommandLineError& error);
    // The unit's waits for every port the run opens (the wizard's; k3xx-flash gives them in its
    // request): the full table unless the tests shortened it.
    void UseUnitTimings(const UnitTimings& timings);

    // --- The steps' rules on this run (RunSteps.h)

    void PassStep(RunStep step);
    bool StepApplies(RunStep step) const;
    RunStep FollowMove(RunStep from, const StepMove& move);

    // --- The choosing steps hand the user's choice back here

    // The port page: the port the next detection looks at (empty: every port).
    void ChoosePort(const wxString& portName);
    void ApplyHardware(const HardwareChoice& choice);
    void ApplyVideoOptions(const VideoOptions& options);
    void ApplyModules(const ModuleFlags& modules);

    // --- The steps that work with the unit; each says where the run goes next. A step whose work
    // the host cancels leaves the run's outcome cancelled.

    // Finds the unit on the session's port (every port of the machine when it is empty; the open
    // port is kept on the re-detection after a main load) and reads it: "no unit was found" and
    // the ports checked lead to NotFound; the re-detection leads to the firmware choice, a fresh
    // one to the hardware choice.
    StepMove Detect(CRunHost& host);
    // The main firmware with the settings kept across it. A main image file meant for another
    // unit is loaded only when the host says so (AskLoadMismatchedImage), else it is Not Loaded
    // and the run ends with nothing sent. Without an open port: "no port open to the unit" and
    // "Error". A main firmware that did not go in ends the run: a unit without it
    // can take nothing else. The build changed: the unit is read again. A run that ends here
    // goes on to the check of the versions, which passes itself over when nothing went in.
    StepMove LoadMain(CRunHost& host);
    // The DSP board (LoadDsp) or a video board (LoadGx40, LoadGx40b) with the retry rule; the
    // user's Terminate ends the run.
    StepMove LoadBoard(CRunHost& host, RunStep step);
    // The settings backup or restore the command line asked for; its end is the summary.
    StepMove TransferSettings(CRunHost& host);
    // Asks the unit which versions it runs now for the modules that went in, and keeps what it
    // says (RecordVersionsAfterLoad: "Not Running" for a module whose unit still starts other
    // firmware); then the summary.
    StepMove CheckVersions(CRunHost& host);

    // What the choosing steps propose for the unit just detected, taken as they stand, without a
    // load: the target, its images, and the modules the firmware page would tick (the carried
    // version newer, or not comparable). For a detection that only tells.
    ModuleFlags ProposeWithoutLoading();

    // --- A whole run for a front end without pages

    // Passes the steps from where `move` leads from `from` to the summary, each choice answered
    // by the host's Choose functions. A module the run has loaded already is not loaded again without
    // a user to see it (the main firmware after the redetect path). Stops early when the host
    // is cancelled. The step the run ended at: Finished, NotFound, or the one it was cancelled in.
    // The run is over when it returns (EndRun).
    RunStep Drive(CRunHost& host, RunStep from = RunStep::Welcome, const StepMove& move = StepMove::Next());

    // The run is over: no step's work runs any more. Only from now on is the outcome final
    // (RunSucceeded, RunExitStatus and every summary read it). The wizard calls it once the last
    // step's worker has been joined.
    void EndRun();

private:
    friend struct RunStateForTests;

    bool FindUnit(CRunHost& host);
    // A dry run's main load and board load: the checks before the load, the result they come to.
    StepMove CheckMainLoad(CRunHost& host);
    StepMove CheckBoardLoad(CRunHost& host, RunStep step);
    MainLoadOptions MainLoadOptionsOf() const;
    // After a step's work: a host that was cancelled cut it short.
    void NoteCancelled(const CRunHost& host);
    RunStep EndedAt(RunStep step);
    struct CancelNote;

    std::unique_ptr<CUpgradeSetup> m_owned;
    CUpgradeSetup& m_setup;
    std::optional<MainLoadOptions> m_mainLoadOptions;
};
