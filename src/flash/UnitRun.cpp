#include "flash/UnitRun.h"

#include "flash/Console.h"
#include "flash/TerminalHost.h"
#include "loaders/DspLoad.h"
#include "loaders/MainLoad.h"
#include "loaders/ModuleResults.h"
#include "loaders/Transfer.h"
#include "loaders/VideoLoad.h"
#include "serial/ComPort.h"
#include "serial/UnitProtocol.h"
#include "settings/SettingsFile.h"
#include "loaders/UnitDetection.h"
#include "wizard/UpgradeSetup.h"

#include <wx/log.h>

#include <functional>

namespace
{
const unsigned RECOVERY_SETTLE_MS = 2000;
const int QUERY_TIMEOUT_MS = 500;
const size_t SETTINGS_COUNT = 615;

// The hardware as detected, as the wizard's hardware page proposes it.
void TargetFromDetected(CUpgradeSetup& setup)
{
    CBuildInfo& target = setup.m_target;
    const CBuildInfo& detected = setup.m_detected;
    target.SetModel(detected.m_model);
    target.SetConfiguration(detected.m_videoBoard, detected.m_tuner);
    target.SetAudioBoard(detected.m_audioBoard);
    target.m_hardwareConfig = detected.m_hardwareConfig;
}

bool HasLoadableVideo(const CBuildInfo& target)
{
    return target.m_videoBoard == VIDEO_H400 || target.m_videoBoard == VIDEO_H420 ||
           target.m_videoBoard == VIDEO_H450;
}

// The modules of the run: the picked ones, or those whose carried version is newer (or not
// comparable), as the wizard's firmware page ticks them.
void ChooseModules(CUpgradeSetup& setup, const ModulePicks& picks)
{
    const CBuildInfo& target = setup.m_target;
    const CBuildInfo& detected = setup.m_detected;
    if (picks.Any())
    {
        setup.m_selected[MODULE_MAIN] = picks.main;
        setup.m_selected[MODULE_DSP] = picks.dsp;
        setup.m_selected[MODULE_VIDEO] = picks.video;
    }
    else
    {
        setup.m_selected[MODULE_MAIN] = CompareVersions(target.m_mainVersion, detected.m_mainVersion) > 0;
        setup.m_selected[MODULE_DSP] = CompareVersions(target.m_dspVersion, detected.m_dspVersion) > 0;
        setup.m_selected[MODULE_VIDEO] =
            HasLoadableVideo(target) && CompareVersions(target.m_videoVersion, detected.m_videoVersion) > 0;
    }
    wxLogMessage("user selection: Main=%s, DSP=%s, Video=%s", setup.m_selected[MODULE_MAIN] ? "yes" : "no",
                 setup.m_selected[MODULE_DSP] ? "yes" : "no", setup.m_selected[MODULE_VIDEO] ? "yes" : "no");
}

// One DSP or video module with the retry rule of the host; false when nothing more is to be loaded.
bool LoadBoard(CComPort& port, CTerminalHost& host, CConsole& console, int unit, UnitReport& report,
               const wxString& name, wxString& result, const std::function<bool()>& loadOnce)
{
    host.StartModule();
    console.StartModule(unit, name);
    const LoadOutcome outcome = LoadWithRetry(port, host, name, loadOnce);
    if (result.empty())
        result = module_result::LOAD_ERROR;
    console.EndModule(unit, result);
    report.modules.push_back(ModuleReport{name, result});
    if (host.IsCancelled())
    {
        report.cancelled = true;
        return false;
    }
    return outcome != LoadOutcome::Terminated;
}
} // namespace

bool UnitReport::Succeeded() const
{
    if (!found || cancelled || !problem.empty())
        return false;
    for (const ModuleReport& module : modules)
    {
        if (module.result != module_result::PROGRAM_OK)
            return false;
    }
    return true;
}

bool DetectUnit(CUpgradeSetup& setup, CTerminalHost& host, CConsole& console, int unit, UnitReport& report)
{
    report.port = setup.m_portName;
    console.SetStatus(unit, "looking for the unit");
    wxLogMessage("%s selected", setup.m_portName);
    UnitSearch search;
    // As in the wizard: no boot ROM probe when only boards are programmed from files.
    search.probeRecovery = !setup.m_fromFile || setup.m_selected[MODULE_MAIN];
    wxArrayString names;
    names.push_back(setup.m_portName);
    std::vector<CFoundUnit> units = FindUnits(names, search, host);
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

    CFoundUnit& found = units.front();
    report.found = true;
    report.recoveryMode = found.recoveryMode;
    setup.m_recoveryMode = found.recoveryMode;
    if (!found.recoveryMode)
        setup.m_detected.SetModel(found.model);
    setup.m_port = std::move(found.port);
    CComPort& port = *setup.m_port;

    if (setup.m_recoveryMode)
    {
        console.Print(wxString::Format("%s: found a unit in recovery mode", setup.m_portName));
        host.Pause(RECOVERY_SETTLE_MS);
    }
    else if (setup.m_fromFile)
    {
        setup.m_detected.m_mainVersion = QueryUnit(port, "Main.Version", QUERY_TIMEOUT_MS);
        console.Print(wxString::Format("%s: found %s, main version %s", setup.m_portName, setup.m_detected.m_model,
                                       setup.m_detected.m_mainVersion));
    }
    else
    {
        console.Print(wxString::Format("%s: found %s, reading its versions (about 10 s)", setup.m_portName,
                                       setup.m_detected.m_model));
        console.StartModule(unit, "detect");
        report.serial = ReadUnitInfo(port, host, setup.m_detected);
        console.EndModule(unit, wxString());
        setup.m_target.m_hardwareConfig = setup.m_detected.m_hardwareConfig;
    }
    report.detected = setup.m_detected;
    console.SetStatus(unit, setup.m_recoveryMode ? wxString("in recovery mode") : "found " + setup.m_detected.m_model);
    if (host.IsCancelled())
    {
        report.cancelled = true;
        return false;
    }
    return true;
}

void LoadUnit(CUpgradeSetup& setup, const ModulePicks& picks, CTerminalHost& host, CConsole& console, int unit,
              UnitReport& report)
{
    CComPort& port = *setup.m_port;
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
        TargetFromDetected(setup);
        setup.SelectImages();
        ChooseModules(setup, picks);
        if (setup.m_selected[MODULE_VIDEO] && !HasLoadableVideo(setup.m_target))
        {
            console.Print(wxString::Format("%s: no H400, H420 or H450 video board: video not loaded", report.port));
            setup.m_selected[MODULE_VIDEO] = false;
        }
    }

    bool goOn = true;
    if (setup.m_selected[MODULE_MAIN] || setup.m_recoveryMode)
    {
        host.StartModule();
        console.StartModule(unit, "main");
        MainLoadOptions options;
        const MainLoadEnd end = RunMainLoad(port, host, setup, options);
        wxString& result = setup.m_results[MODULE_MAIN];
        if (result.empty())
            result = module_result::LOAD_ERROR;
        console.EndModule(unit, result);
        report.modules.push_back(ModuleReport{"main", result});
        report.snapshotPath = setup.m_snapshotPath;
        if (host.IsCancelled())
            report.cancelled = true;
        if (host.PowerCycleRefused())
            report.problem = "the main firmware did not load and the power-cycle question could not be asked";
        // A recovered unit gets its main firmware only; a unit without it can take nothing else.
        goOn = !report.cancelled && end == MainLoadEnd::NextStep && result == module_result::PROGRAM_OK;
    }
    if (goOn && setup.m_selected[MODULE_DSP])
    {
        goOn = LoadBoard(port, host, console, unit, report, "DSP", setup.m_results[MODULE_DSP], [&] {
            return LoadDspFirmware(port, host, setup.m_dspData, setup.m_results[MODULE_DSP]);
        });
    }
    if (goOn && setup.m_selected[MODULE_VIDEO])
    {
        wxString& result = setup.m_results[MODULE_VIDEO];
        if (setup.m_target.m_videoBoard == VIDEO_H400)
        {
            const uint8_t* image = static_cast<const uint8_t*>(setup.m_gx40Data.GetImageData(0));
            const size_t length = setup.m_gx40Data.GetImageSize(0);
            LoadBoard(port, host, console, unit, report, "video", result,
                      [&] { return LoadGx40Firmware(port, host, image, length, result); });
        }
        else
        {
            const uint8_t* image = static_cast<const uint8_t*>(setup.m_gx40bData.GetImageData(0));
            const size_t length = setup.m_gx40bData.GetImageSize(0);
            LoadBoard(port, host, console, unit, report, "video", result,
                      [&] { return LoadGx40bFirmware(port, host, image, length, result); });
        }
    }
    if (report.modules.empty() && report.problem.empty() && !report.cancelled)
        console.Print(wxString::Format("%s: every module is current: nothing to load", report.port));
}

void TransferSettings(CUpgradeSetup& setup, CTerminalHost& host, CConsole& console, int unit, UnitReport& report)
{
    CComPort& port = *setup.m_port;
    bool ok = false;
    if (setup.m_settingsAction == SettingsFileAction::Backup)
    {
        console.StartModule(unit, "backup");
        const SettingsBackupResult result = BackupSettings(port, host, setup.m_settings, setup.m_detected.m_mainVersion,
                                                           setup.m_logSettings, setup.m_settingsFile);
        ok = result.reported > 0 && result.written;
        if (result.written)
            report.settingsResult = wxString::Format("Saved (%zu of %zu reported)", result.reported, SETTINGS_COUNT);
        else if (result.reported == 0)
            report.settingsResult = "Not saved (the unit reported no settings)";
        else
            report.settingsResult = wxString::Format("Not saved (%s could not be written)", setup.m_settingsFile);
    }
    else
    {
        console.StartModule(unit, "restore");
        const SettingsRestoreResult result =
            RestoreSettings(port, host, setup.m_settingsFromFile, setup.m_logSettings);
        ok = result.sent > 0 && result.echoed == result.sent && !result.cancelled;
        report.settingsResult = wxString::Format("Restored (%zu of %zu echoed)", result.echoed, result.sent);
    }
    console.EndModule(unit, report.settingsResult);
    if (host.IsCancelled())
    {
        report.cancelled = true;
        return;
    }
    wxLogMessage("user settings: %s", report.settingsResult);
    if (!ok)
        report.problem = report.settingsResult;
}
