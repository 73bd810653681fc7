#include "run/RunLoads.h"

#include "loaders/DspLoad.h"
#include "loaders/ModuleResults.h"
#include "loaders/PortRegain.h"
#include "loaders/UnitDetection.h"
#include "loaders/VideoLoad.h"
#include "serial/ComPort.h"
#include "serial/UnitProtocol.h"
#include "settings/SettingsFile.h"
#include "settings/SettingsJournal.h"
#include "run/RunDecisions.h"
#include "run/RunSteps.h"
#include "run/UpgradeSetup.h"

#include <wx/intl.h>
#include <wx/log.h>

namespace
{

int ModuleOf(BoardLoad board)
{
    return WorkOfBoard(board).module;
}

bool PortOpen(const CUpgradeSetup& setup)
{
    return setup.m_session.m_port != nullptr && setup.m_session.m_port->IsOpen();
}

} // namespace

bool BoardImageAvailable(CUpgradeSetup& setup, BoardLoad board)
{
    switch (board)
    {
    case BoardLoad::Dsp: return setup.m_plan.m_dspData.GetImageCount() > 0 && setup.m_plan.m_dspData.BoardMisfit().empty();
    case BoardLoad::Gx40: return setup.m_plan.m_gx40Data.GetImageData(0) != nullptr;
    case BoardLoad::Gx40b: break;
    }
    return setup.m_plan.m_gx40bData.GetImageData(0) != nullptr;
}

wxString ReadFoundUnit(CUpgradeSetup& setup, CLoadHost& host)
{
    wxString serial;
    if (setup.m_session.m_recoveryMode)
    {
        host.Pause(setup.m_session.m_port ? setup.m_session.m_port->Timings().recoverySettle.ms
                                          : UnitTimings{}.recoverySettle.ms);
    }
    else if (PortOpen(setup) && setup.m_options.m_fromFile && !setup.m_options.m_readWholeUnit)
    {
        setup.m_session.m_detected.m_mainVersion = QueryUnit(*setup.m_session.m_port, "Main.Version");
        // A main or video image file is checked against the build the unit runs (which names its
        // video board) before it goes in.
        if (!setup.m_options.m_mainFile.empty() || !setup.m_options.m_videoFile.empty())
        {
            const wxString build = QueryUnit(*setup.m_session.m_port, "Main.Build");
            if (!setup.m_session.m_detected.ParseBuildString(build))
                wxLogMessage("build string not understood: %s", build);
            else
                wxLogMessage("build string: %s", setup.m_session.m_detected.m_build);
        }
        // Its open journal, if it has one, is found by it.
        serial = QueryUnit(*setup.m_session.m_port, "Main.Serial");
    }
    else if (PortOpen(setup))
    {
        // A port lost while the unit is read (the re-detection after a main load) is awaited and
        // the unit read again.
        CComPort& port = *setup.m_session.m_port;
        serial = ExchangeRegainingPort(port, host, [&] { return ReadUnitInfo(port, host, setup.m_session.m_detected); });
        // A run from files keeps the configuration word its command line gave.
        if (!setup.m_options.m_fromFile)
            TakeUnitInfo(setup);
    }
    if (!host.IsCancelled())
        ApplyForcedModel(setup);
    return serial;
}

BoardLoad VideoBoardLoad(const CUpgradeSetup& setup)
{
    return VideoBoardLoadOf(setup.m_plan.m_target.m_videoBoard).value_or(BoardLoad::Gx40b);
}

bool LoadBoardOnce(CUpgradeSetup& setup, CLoadHost& host, BoardLoad board)
{
    ModuleResult& result = setup.m_outcome.m_results[ModuleOf(board)];
    if (!PortOpen(setup))
    {
        wxLogMessage("%s", BoardLoadStartLine(board));
        wxLogMessage("no port open to the unit");
        result = ModuleResult::LoadError;
        return false;
    }
    CComPort& port = *setup.m_session.m_port;
    switch (board)
    {
    case BoardLoad::Dsp:
        result = LoadDspFirmware(port, host, setup.m_plan.m_dspData);
        break;
    case BoardLoad::Gx40:
        result = LoadGx40Firmware(port, host, static_cast<const uint8_t*>(setup.m_plan.m_gx40Data.GetImageData(0)),
                                  setup.m_plan.m_gx40Data.GetImageSize(0));
        break;
    case BoardLoad::Gx40b:
        result = LoadGx40bFirmware(port, host, static_cast<const uint8_t*>(setup.m_plan.m_gx40bData.GetImageData(0)),
                                   setup.m_plan.m_gx40bData.GetImageSize(0));
        break;
    }
    return result == ModuleResult::ProgramOk;
}

LoadOutcome LoadBoard(CUpgradeSetup& setup, CLoadHost& host, BoardLoad board, const wxString& moduleName)
{
    // Whatever ends the load before its first attempt has its result, and the run counts it as a
    // failed module.
    setup.m_outcome.m_results[ModuleOf(board)] = ModuleResult::LoadError;
    if (!PortOpen(setup) || !BoardImageAvailable(setup, board))
        return LoadBoardOnce(setup, host, board) ? LoadOutcome::Loaded : LoadOutcome::Skipped;
    return LoadWithRetry(*setup.m_session.m_port, host, moduleName, [&] { return LoadBoardOnce(setup, host, board); });
}

bool RunSettingsFile(CUpgradeSetup& setup, CLoadHost& host)
{
    setup.m_outcome.m_settingsOk = false;
    if (!PortOpen(setup))
    {
        wxLogMessage("no port open to the unit");
        setup.m_outcome.m_settingsResult = UserText("Error");
        return true;
    }
    CComPort& port = *setup.m_session.m_port;
    if (setup.m_options.m_settingsAction == SettingsFileAction::Backup)
    {
        const SettingsBackupResult result = ExchangeRegainingPort(port, host, [&] {
            return BackupSettings(port, host, setup.m_outcome.m_settings, setup.m_session.m_detected.m_mainVersion,
                                  setup.m_options.m_logSettings, setup.m_options.m_settingsFile);
        });
        if (host.IsCancelled())
            return false;
        RecordSettingsBackup(setup, result);
    }
    else
    {
        const SettingsRestoreResult result = ExchangeRegainingPort(port, host, [&] {
            return RestoreSettings(port, host, setup.m_options.m_settingsFromFile, setup.m_options.m_logSettings);
        });
        if (result.cancelled || host.IsCancelled())
            return false;
        RecordSettingsRestore(setup, result);
        // A journal an earlier load left open, now back in the unit whole: it is closed, so that
        // the next detection does not write it back over what the user sets from now on.
        if (setup.m_outcome.m_settingsOk && setup.m_options.m_settingsFile.EndsWith(".open.txt"))
        {
            SettingsJournal journal;
            journal.path = setup.m_options.m_settingsFile;
            journal.open = true;
            if (CloseSettingsJournal(journal) && setup.m_outcome.m_snapshotPath == setup.m_options.m_settingsFile)
                setup.m_outcome.m_snapshotPath.clear();
        }
    }
    wxLogMessage("user settings: %s", setup.m_outcome.m_settingsResult.english);
    return true;
}
