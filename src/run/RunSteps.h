// The run's steps in the order a run passes them, for both front ends: the wizard shows a page for
// each step that applies, k3xx-flash answers the choosing steps from its options. What passing a
// step does to the run's state and whether the run stops there are two separate calls: the first
// acts, the second only answers.
#pragma once

#include "loaders/BoardLoad.h"

#include <cstddef>
#include <functional>
#include <optional>

class CUpgradeSetup;

enum class RunStep
{
    Welcome,
    ComPort,
    Detect,
    NotFound,
    SelectHardware,
    SelectVideoOptions, // the H450's mezzanine cards
    SelectFirmware,
    LoadMain,
    LoadDsp,
    LoadGx40,  // the H400 video board
    LoadGx40b, // the H420 and H450 video boards
    SettingsFile,
    CheckVersions, // the unit asked which versions it runs after the loads
    Finished
};

const size_t RUN_STEP_COUNT = static_cast<size_t>(RunStep::Finished) + 1;

// Where a step sends the run: on to the next step that applies, back to the one before it that
// applies, or to one step by its id.
class StepMove
{
public:
    enum class Kind
    {
        Next,
        Previous,
        To
    };

    // A step id on its own is a move to that step.
    StepMove(RunStep to) : m_kind(Kind::To), m_to(to) {}
    static StepMove Next() { return StepMove(Kind::Next); }
    static StepMove Previous() { return StepMove(Kind::Previous); }

    Kind GetKind() const { return m_kind; }
    // The step of a Kind::To move.
    RunStep GetStep() const { return m_to; }
    bool operator==(const StepMove& other) const
    {
        return m_kind == other.m_kind && (m_kind != Kind::To || m_to == other.m_to);
    }
    bool operator!=(const StepMove& other) const { return !(*this == other); }

private:
    explicit StepMove(Kind kind) : m_kind(kind), m_to(RunStep::Welcome) {}

    Kind m_kind;
    RunStep m_to;
};

// The steps that work with the unit, in one table: the module whose result each records, the
// board's loader it runs, and the texts that name it.
struct StepWork
{
    RunStep step;
    int module;                     // MODULE_MAIN, MODULE_DSP, MODULE_VIDEO; -1: no module of its own
    std::optional<BoardLoad> board; // the board's loader; none: the main load, or no load
    const char* logName;            // "main", "DSP", "video": the log, the terminal and its question
    const char* shownName;          // "Main", "DSP", "Video": the wizard's question (translated); null: no module
    const char* pageText;           // the wizard's page while the work runs (translated)
    const char* restorePageText;    // the settings step's page when it restores; else null
};
// The step's row; null for a step without work with the unit (the choosing steps, the summary).
const StepWork* WorkOfStep(RunStep step);
// The row of the step that runs the board's loader.
const StepWork& WorkOfBoard(BoardLoad board);
// The row of the first step that records the module's result (the video module: the H400's).
const StepWork& WorkOfModule(int module);

// Where a module's load stands among the loads of the run, as "module 2 of 3": the modules loaded
// before it in this run, then it, then the loads after it that apply now. No number (0 of 0) for
// a step that loads no module (the settings transfer, the check of the versions).
struct LoadPosition
{
    int number = 0;
    int count = 0;
};
LoadPosition PositionOfLoad(const CUpgradeSetup& setup, RunStep step);

// What passing the step does to the run's state, whether the run then stops there or not:
// - the port step: a redetect left over from an earlier run is dropped, and a port named on the
//   command line becomes the run's port;
// - the hardware step: a unit in recovery mode gets a target model (PrepareHardwareSelection);
// - the H450 options step: a word without options to ask for keeps only what it may keep
//   (PrepareVideoOptions);
// - the firmware step: the images are chosen, and a changed GX40B word sends the run down the
//   redetect path (PrepareFirmwareSelection).
void PassStep(CUpgradeSetup& setup, RunStep step);

// Whether the run stops at the step once it has passed it: shows its page or does its work.
bool StepApplies(const CUpgradeSetup& setup, RunStep step);

// The walk of a move from the step the run is at: candidate steps in the move's direction are
// offered to stopsAt until it takes one (a move to a step that does not take it goes on in the
// same direction: on when that step is at or after from, back otherwise). Going back past the
// first step turns forward; past the last step the walk stays on it. False when no step took the
// walk within two rounds of the list (a front end whose last step refuses).
bool WalkSteps(RunStep from, const StepMove& move, const std::function<bool(RunStep)>& stopsAt, RunStep& reached);

// The step a move leads to for the run's own steps: the first that applies once passed.
RunStep FollowMove(CUpgradeSetup& setup, RunStep from, const StepMove& move);

// The step's name for the log and the tests ("SelectFirmware").
const char* RunStepName(RunStep step);
