#include "run/RunSteps.h"

#include "common/BuildInfo.h"
#include "run/RunDecisions.h"
#include "run/UpgradeSetup.h"
#include "loaders/ModuleResults.h"

#include <wx/translation.h>

namespace
{
const int NO_MODULE = -1;

const StepWork STEP_WORK[] = {
    {RunStep::Detect, NO_MODULE, std::nullopt, "detect", nullptr, nullptr, nullptr},
    {RunStep::LoadMain, MODULE_MAIN, std::nullopt, "main", wxTRANSLATE("Main"), wxTRANSLATE("Loading Main Firmware..."),
     nullptr},
    {RunStep::LoadDsp, MODULE_DSP, BoardLoad::Dsp, "DSP", wxTRANSLATE("DSP"), wxTRANSLATE("Loading DSP Firmware..."),
     nullptr},
    {RunStep::LoadGx40, MODULE_VIDEO, BoardLoad::Gx40, "video", wxTRANSLATE("Video"),
     wxTRANSLATE("Loading Video Firmware..."), nullptr},
    {RunStep::LoadGx40b, MODULE_VIDEO, BoardLoad::Gx40b, "video", wxTRANSLATE("Video"),
     wxTRANSLATE("Loading Video Firmware..."), nullptr},
    {RunStep::SettingsFile, NO_MODULE, std::nullopt, "settings", nullptr,
     wxTRANSLATE("Saving user settings..."), wxTRANSLATE("Restoring user settings...")},
    {RunStep::CheckVersions, NO_MODULE, std::nullopt, "versions", nullptr,
     wxTRANSLATE("Checking the versions the unit runs..."), nullptr},
};
} // namespace

const StepWork* WorkOfStep(RunStep step)
{
    for (const StepWork& work : STEP_WORK)
    {
        if (work.step == step)
            return &work;
    }
    return nullptr;
}

const StepWork& WorkOfBoard(BoardLoad board)
{
    for (const StepWork& work : STEP_WORK)
    {
        if (work.board == board)
            return work;
    }
    // Every board has its row; the last board's stands for one added without it.
    return *WorkOfStep(RunStep::LoadGx40b);
}

const StepWork& WorkOfModule(int module)
{
    for (const StepWork& work : STEP_WORK)
    {
        if (work.module == module)
            return work;
    }
    return *WorkOfStep(RunStep::LoadGx40b);
}

LoadPosition PositionOfLoad(const CUpgradeSetup& setup, RunStep step)
{
    const StepWork* own = WorkOfStep(step);
    LoadPosition position;
    if (own == nullptr || own->module < 0)
        return position;
    bool before[MODULE_COUNT] = {};
    bool after[MODULE_COUNT] = {};
    for (const StepWork& work : STEP_WORK)
    {
        // The module's own other load (the H400's and the H450's record one module) counts once.
        if (work.module < 0 || work.module == own->module)
            continue;
        if (work.step < step)
            before[work.module] = before[work.module] || setup.m_outcome.m_results[work.module] != ModuleResult::None;
        else
            after[work.module] = after[work.module] || StepApplies(setup, work.step);
    }
    position.number = 1;
    position.count = 1;
    for (int module = 0; module < MODULE_COUNT; ++module)
    {
        position.number += before[module] ? 1 : 0;
        position.count += (before[module] ? 1 : 0) + (after[module] ? 1 : 0);
    }
    return position;
}

void PassStep(CUpgradeSetup& setup, RunStep step)
{
    switch (step)
    {
    case RunStep::ComPort:
        // Whether the page is shown or skipped, the next detection looks for the unit afresh: a
        // redetect left over from an earlier run must not steer it.
        setup.m_plan.m_redetect = false;
        if (!setup.m_options.m_commandLinePort.empty())
            setup.m_session.m_portName = setup.m_options.m_commandLinePort;
        break;
    case RunStep::SelectHardware:
        PrepareHardwareSelection(setup);
        break;
    case RunStep::SelectVideoOptions:
        PrepareVideoOptions(setup);
        break;
    case RunStep::SelectFirmware:
        PrepareFirmwareSelection(setup);
        break;
    default:
        break;
    }
}

bool StepApplies(const CUpgradeSetup& setup, RunStep step)
{
    switch (step)
    {
    case RunStep::Welcome: return !setup.m_options.m_auto && !setup.m_options.m_fromFile;
    case RunStep::ComPort: return setup.m_options.m_commandLinePort.empty();
    case RunStep::Detect: return true;
    case RunStep::NotFound: return true;
    case RunStep::SelectHardware: return !setup.m_options.m_fromFile;
    case RunStep::SelectVideoOptions: return VideoOptionsApply(setup);
    case RunStep::SelectFirmware: return FirmwareSelectionApplies(setup);
    case RunStep::LoadMain: return MainLoadRuns(setup);
    case RunStep::LoadDsp: return DspLoadRuns(setup);
    case RunStep::LoadGx40: return Gx40LoadRuns(setup);
    case RunStep::LoadGx40b: return Gx40bLoadRuns(setup);
    case RunStep::SettingsFile: return setup.m_options.m_settingsAction != SettingsFileAction::None;
    case RunStep::CheckVersions: return VersionsToCheck(setup);
    case RunStep::Finished: return true;
    }
    return false;
}

bool WalkSteps(RunStep from, const StepMove& move, const std::function<bool(RunStep)>& stopsAt, RunStep& reached)
{
    const int count = static_cast<int>(RUN_STEP_COUNT);
    int index = static_cast<int>(from);
    int direction = 1;
    switch (move.GetKind())
    {
    case StepMove::Kind::Next:
        index += 1;
        break;
    case StepMove::Kind::Previous:
        index -= 1;
        direction = -1;
        break;
    case StepMove::Kind::To:
        // A move from LoadMain (7) to Detect (2) starts at 2 and searches backwards from there; a
        // move to the current step searches forwards.
        direction = move.GetStep() >= from ? 1 : -1;
        index = static_cast<int>(move.GetStep());
        break;
    }
    // With 14 steps this allows 30 offers, enough to go back to the first step and then forward to
    // the last; the bound ends a walk whose last step keeps refusing.
    for (int tries = 0; tries <= 2 * count + 1; ++tries)
    {
        if (index < 0)
        {
            index = 0;
            direction = 1;
        }
        // The last step is offered again on each further try, so stopsAt must bear repeated calls
        // for it.
        if (index >= count)
            index = count - 1;
        if (stopsAt(static_cast<RunStep>(index)))
        {
            reached = static_cast<RunStep>(index);
            return true;
        }
        index += direction;
    }
    return false;
}

RunStep FollowMove(CUpgradeSetup& setup, RunStep from, const StepMove& move)
{
    // StepApplies accepts Finished whatever the setup holds, so this walk always ends at a step.
    RunStep reached = RunStep::Finished;
    WalkSteps(from, move,
              [&setup](RunStep step) {
                  PassStep(setup, step);
                  return StepApplies(setup, step);
              },
              reached);
    return reached;
}

const char* RunStepName(RunStep step)
{
    switch (step)
    {
    case RunStep::Welcome: return "Welcome";
    case RunStep::ComPort: return "ComPort";
    case RunStep::Detect: return "Detect";
    case RunStep::NotFound: return "NotFound";
    case RunStep::SelectHardware: return "SelectHardware";
    case RunStep::SelectVideoOptions: return "SelectVideoOptions";
    case RunStep::SelectFirmware: return "SelectFirmware";
    case RunStep::LoadMain: return "LoadMain";
    case RunStep::LoadDsp: return "LoadDsp";
    case RunStep::LoadGx40: return "LoadGx40";
    case RunStep::LoadGx40b: return "LoadGx40b";
    case RunStep::SettingsFile: return "SettingsFile";
    case RunStep::CheckVersions: return "CheckVersions";
    case RunStep::Finished: return "Finished";
    }
    return "?";
}
