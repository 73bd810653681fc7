#include "run/RunDecisions.h"

#include "loaders/BoardLoad.h"
#include "loaders/ModuleResults.h"
#include "loaders/UnitDetection.h"
#include "serial/ComPort.h"
#include "settings/SettingsDefaults.h"
#include "settings/SettingsFile.h"
#include "run/UpgradeSetup.h"

#include <wx/filename.h>
#include <wx/intl.h>
#include <wx/log.h>

#include <algorithm>

namespace
{
// The model a unit in recovery mode is taken for when nothing else says otherwise.
const wxChar* const RECOVERY_DEFAULT_MODEL = wxS("K310");

// Mezzanine 1 sits in bits 24-31 of the word, mezzanine 2 in bits 16-23; the value 1 means the
// card is fitted.
const int MEZZANINE1_SHIFT = 24;
const int MEZZANINE2_SHIFT = 16;
const uint32_t CARD_FITTED = 1;

// The build token that the H420 and H450 share, and whose word the options page sets.
const wxChar* const GX40B_TOKEN = wxS("GX40B");

bool CardFitted(uint32_t word, int shift)
{
    return ((word >> shift) & 0xFF) == CARD_FITTED;
}

const char* YesNo(bool value)
{
    return value ? "yes" : "no";
}

bool Newer(const wxString& latest, const wxString& detected)
{
    // A version that cannot be read or ordered is loaded.
    return CompareVersions(latest, detected) > 0;
}
} // namespace

void StartDetection(CUpgradeSetup& setup)
{
    // Every detection starts from the defaults table: keys a unit does not report must never
    // carry the values of the unit found before it.
    setup.m_outcome.m_settings.Reset();
    if (setup.m_plan.m_redetect)
    {
        // After a main load that changed the build: same unit, same port, new identity; what the
        // main load did stays.
        const wxString model = setup.m_session.m_detected.m_model;
        setup.m_session.m_detected.Reset();
        setup.m_session.m_detected.SetModel(model);
        return;
    }
    setup.m_session.ForgetUnit();
    setup.m_outcome.Reset();
    // A run from files keeps its command line's selections, target and images.
    if (!setup.m_options.m_fromFile)
        setup.m_plan.ForgetChoices();
}

bool ProbesRecovery(const CUpgradeSetup& setup)
{
    return !setup.m_options.m_fromFile || setup.m_plan.m_selected[MODULE_MAIN];
}

void TakeFoundUnit(CUpgradeSetup& setup, CFoundUnit& unit)
{
    setup.m_session.m_portName = unit.portName;
    if (unit.recoveryMode)
        setup.m_session.m_recoveryMode = true;
    else
        setup.m_session.m_detected.SetModel(unit.model);
    setup.m_session.m_port = std::move(unit.port);
}

void TakeUnitInfo(CUpgradeSetup& setup)
{
    setup.m_plan.m_target.m_hardwareConfig = setup.m_session.m_detected.m_hardwareConfig;
}

void ApplyForcedModel(CUpgradeSetup& setup)
{
    if (setup.m_options.m_forcedModel.empty() || setup.m_options.m_forcedModel == setup.m_session.m_detected.m_model)
        return;
    if (setup.m_session.m_detected.SetModel(setup.m_options.m_forcedModel))
        wxLogMessage("forcing model %s", setup.m_options.m_forcedModel);
}

AfterDetection FinishDetection(CUpgradeSetup& setup)
{
    if (!setup.m_plan.m_redetect)
        return AfterDetection::SelectHardware;
    setup.m_plan.m_redetect = false;
    return AfterDetection::SelectUpgrade;
}

std::vector<PortDiagnosis> PortsNotOpened(const CUpgradeSetup& setup)
{
    std::vector<PortDiagnosis> ports;
    for (const PortDiagnosis& port : setup.m_session.m_portsCheck.ports)
    {
        if (port.verdict != PortVerdict::Usable)
            ports.push_back(port);
    }
    return ports;
}

wxString RecoveryModel(const CUpgradeSetup& setup)
{
    if (!setup.m_options.m_forcedModel.empty())
        return setup.m_options.m_forcedModel;
    return setup.m_options.m_forcedBuild.BeforeFirst('_');
}

void PrepareHardwareSelection(CUpgradeSetup& setup)
{
    if (!setup.m_session.m_recoveryMode)
        return;
    // A model chosen on an earlier visit since this detection stays; else the one named on the
    // command line; else the usual one.
    CBuildInfo& target = setup.m_plan.m_target;
    const wxString named = RecoveryModel(setup);
    if (target.m_model.empty())
        target.SetModel(named.empty() ? wxString(RECOVERY_DEFAULT_MODEL) : named);
    if (target.m_model.empty())
        target.SetModel(RECOVERY_DEFAULT_MODEL);
}

bool RecoveryBuildNamed(const CUpgradeSetup& setup)
{
    return setup.m_session.m_recoveryMode && !setup.m_options.m_forcedBuild.empty();
}

const CBuildInfo& HardwareShown(const CUpgradeSetup& setup)
{
    const CBuildInfo& target = setup.m_plan.m_target;
    if (setup.m_session.m_recoveryMode)
        return target;
    // The user's own choice since the last detection, else what the unit reported.
    return target.m_model.empty() ? setup.m_session.m_detected : target;
}

HardwareChoice ProposeHardware(const CUpgradeSetup& setup)
{
    const CBuildInfo& shown = HardwareShown(setup);
    HardwareChoice choice;
    if (RecoveryBuildNamed(setup))
    {
        // The build named is the unit's: its boards as its build string tells them.
        CBuildInfo named;
        named.SetModel(setup.m_options.m_forcedBuild.BeforeFirst('_'));
        named.ParseBuildString(setup.m_options.m_forcedBuild);
        choice.model = named.m_model;
        choice.videoBoard = named.m_videoBoard;
        choice.tuner = named.m_tuner;
        return choice;
    }
    if (setup.m_session.m_recoveryMode)
        choice.model = shown.m_model;
    else
        choice.audioBoard = shown.GetOfferedIndex(ROW_AUDIO);
    choice.videoBoard = shown.GetOfferedIndex(ROW_VIDEO);
    choice.tuner = shown.GetOfferedIndex(ROW_TUNER);
    return choice;
}

void ApplyHardware(CUpgradeSetup& setup, const HardwareChoice& choice)
{
    CBuildInfo& target = setup.m_plan.m_target;
    if (setup.m_session.m_recoveryMode)
    {
        target.SetModel(choice.model);
        target.SetConfiguration(choice.videoBoard, choice.tuner);
        wxLogMessage("user selection: Model=%s, Video=%s, Tuner=%s", target.m_model, target.GetChoiceName(ROW_VIDEO),
                     target.GetChoiceName(ROW_TUNER));
        return;
    }
    target.SetModel(setup.m_session.m_detected.m_model);
    target.SetConfiguration(choice.videoBoard, choice.tuner);
    target.SetAudioBoard(choice.audioBoard);
    wxLogMessage("user selection: DSP=%s, Video=%s, Tuner=%s", target.GetChoiceName(ROW_AUDIO),
                 target.GetChoiceName(ROW_VIDEO), target.GetChoiceName(ROW_TUNER));
    // Decided anew on every Next, so that a build changed and changed back again does not reload
    // the main firmware.
    setup.m_plan.m_redetect = target.m_build != setup.m_session.m_detected.m_build;
    if (setup.m_plan.m_redetect)
        wxLogMessage("required main build does not match detected build");
}

namespace
{
// The K310 and the H420 have no mezzanine cards to ask for.
bool VideoOptionsFixed(const CBuildInfo& target)
{
    return target.m_videoBoard == VIDEO_H420 || target.m_model == "K310";
}
} // namespace

void PrepareVideoOptions(CUpgradeSetup& setup)
{
    CBuildInfo& target = setup.m_plan.m_target;
    // No options to ask for; the word from the command line stays as given.
    if (!VideoOptionsFixed(target) || setup.m_options.m_fromFile)
        return;
    target.m_hardwareConfig &= CONFIG_KEPT_BITS;
    if (target.m_videoBoard == VIDEO_H420)
        target.m_hardwareConfig |= CONFIG_H420;
}

bool VideoOptionsApply(const CUpgradeSetup& setup)
{
    const CBuildInfo& target = setup.m_plan.m_target;
    return !VideoOptionsFixed(target) && target.m_videoBoard == VIDEO_H450 && !setup.m_options.m_fromFile;
}

VideoOptions ProposeVideoOptions(const CUpgradeSetup& setup)
{
    const uint32_t word = setup.m_plan.m_target.m_hardwareConfig;
    VideoOptions options;
    options.h450p = CardFitted(word, MEZZANINE1_SHIFT);
    options.j500 = CardFitted(word, MEZZANINE2_SHIFT);
    return options;
}

uint32_t H450ConfigWord(uint32_t word, bool isK310, const VideoOptions& options, wxString& text)
{
    uint32_t result = word & CONFIG_KEPT_BITS;
    text.clear();
    if (!isK310)
    {
        text += "H450S,";
        result |= CONFIG_H450S;
    }
    if (options.h450p)
    {
        text += "H450P,";
        result |= CONFIG_H450P;
    }
    if (options.j500)
    {
        text += "J500,";
        result |= CONFIG_J500;
    }
    if (text.empty())
        text = "none";
    else
        text.RemoveLast();
    return result;
}

void ApplyVideoOptions(CUpgradeSetup& setup, const VideoOptions& options)
{
    CBuildInfo& target = setup.m_plan.m_target;
    wxString text;
    target.m_hardwareConfig = H450ConfigWord(target.m_hardwareConfig, target.m_model == "K310", options, text);
    wxLogMessage("user selection: Video Config = %s", text);
}

void PrepareFirmwareSelection(CUpgradeSetup& setup)
{
    // What does not get chosen stays as it was.
    setup.SelectImages();
    // A unit in recovery mode has no configuration word to compare with, and its main load is next
    // in any case; a run from files keeps what its command line asked for.
    if (setup.m_session.m_recoveryMode || setup.m_options.m_fromFile)
        return;
    const CBuildInfo& target = setup.m_plan.m_target;
    const CBuildInfo& detected = setup.m_session.m_detected;
    const bool configChanged =
        target.m_build.Contains(GX40B_TOKEN) && target.m_hardwareConfig != detected.m_hardwareConfig;
    if (configChanged)
    {
        wxLogMessage("hardware config changed");
        setup.m_plan.m_redetect = true;
    }
    else if (target.m_build == detected.m_build)
    {
        // Options changed and changed back on the way here: the unit's firmware fits.
        setup.m_plan.m_redetect = false;
    }
}

bool FirmwareSelectionApplies(const CUpgradeSetup& setup)
{
    return !setup.m_session.m_recoveryMode && !setup.m_plan.m_redetect && !setup.m_options.m_fromFile;
}

ModuleFlags ProposeModules(const CUpgradeSetup& setup)
{
    const CBuildInfo& detected = setup.m_session.m_detected;
    const CBuildInfo& target = setup.m_plan.m_target;
    ModuleFlags modules{};
    modules[MODULE_MAIN] = Newer(target.m_mainVersion, detected.m_mainVersion);
    modules[MODULE_DSP] = Newer(target.m_dspVersion, detected.m_dspVersion);
    switch (target.m_videoBoard)
    {
    case VIDEO_H400:
    case VIDEO_H420:
    case VIDEO_H450:
        modules[MODULE_VIDEO] = Newer(target.m_videoVersion, detected.m_videoVersion);
        break;
    case VIDEO_H500:
        modules[MODULE_VIDEO] = Newer(target.m_videoMcuVersion, detected.m_videoMcuVersion);
        modules[MODULE_VXP] = Newer(target.m_videoVxpVersion, detected.m_videoVxpVersion);
        break;
    default:
        break;
    }
    return modules;
}

void ApplyModules(CUpgradeSetup& setup, const ModuleFlags& modules)
{
    for (int module = 0; module < MODULE_COUNT; ++module)
        setup.m_plan.m_selected[module] = modules[module];
    wxLogMessage("user selection: Main=%s, DSP=%s, Video=%s", YesNo(modules[MODULE_MAIN]), YesNo(modules[MODULE_DSP]),
                 YesNo(modules[MODULE_VIDEO]));
}

bool HasLoadableVideo(const CBuildInfo& target)
{
    return VideoBoardLoadOf(target.m_videoBoard).has_value();
}

bool MainLoadRuns(const CUpgradeSetup& setup)
{
    return setup.m_plan.m_selected[MODULE_MAIN] || setup.m_plan.m_redetect || setup.m_session.m_recoveryMode;
}

bool DspLoadRuns(const CUpgradeSetup& setup)
{
    return setup.m_plan.m_selected[MODULE_DSP];
}

bool Gx40LoadRuns(const CUpgradeSetup& setup)
{
    return setup.m_plan.m_selected[MODULE_VIDEO] && VideoBoardLoadOf(setup.m_plan.m_target.m_videoBoard) == BoardLoad::Gx40;
}

bool Gx40bLoadRuns(const CUpgradeSetup& setup)
{
    return setup.m_plan.m_selected[MODULE_VIDEO] && VideoBoardLoadOf(setup.m_plan.m_target.m_videoBoard) == BoardLoad::Gx40b;
}

namespace
{
bool Holds(const std::vector<wxString>& names, const wxString& name)
{
    return std::find(names.begin(), names.end(), name) != names.end();
}

wxString Joined(const std::vector<wxString>& names, const wxString& separator)
{
    wxString text;
    for (const wxString& name : names)
        text += (text.empty() ? wxString() : separator) + name;
    return text;
}
} // namespace

CUserText MainImageMismatch::Describe() const
{
    return FormatUserText("%s holds the main firmware of %s; the unit is %s", wxFileName(file).GetFullName(), fileFor,
                          unit);
}

MainImageMismatch FindMainImageMismatch(const CUpgradeSetup& setup)
{
    MainImageMismatch mismatch;
    const MainFileIdentity identity = setup.m_plan.m_mcuData.IdentifyFile();
    if (!identity.fromFile)
        return mismatch;
    // A boot ROM cannot say what the unit is: only the user's word can.
    const bool recovery = setup.m_session.m_recoveryMode;
    const wxString model = recovery ? RecoveryModel(setup) : setup.m_session.m_detected.m_model;
    // A build the detection only guessed (the unit gave none it could read) tells the model alone.
    const CBuildInfo& detected = setup.m_session.m_detected;
    const wxString build = recovery ? setup.m_options.m_forcedBuild : detected.m_buildGuessed ? wxString() : detected.m_build;
    if (model.empty())
    {
        wxLogMessage("the main image file is not checked against the unit: it does not say what it is");
        return mismatch;
    }
    const wxString unit = build.empty() ? model : build;
    if (!identity.sameAs.empty())
    {
        const bool fits = build.empty() ? std::any_of(identity.sameAs.begin(), identity.sameAs.end(),
                                                      [&model](const wxString& b) { return b.BeforeFirst('_') == model; })
                                        : Holds(identity.sameAs, build);
        wxLogMessage("the main image file is the carried image of %s, the 40 bytes at its top aside",
                     Joined(identity.sameAs, ", "));
        if (fits)
            return mismatch;
        mismatch.fileFor = {Joined(identity.sameAs, " / "), Joined(identity.sameAs, " / ")};
    }
    else
    {
        const std::vector<wxString> models = CUpgradeDataMCU::ModelsHoldingConfigWord(identity.configWord);
        wxLogMessage("the main image file holds the configuration word %08X (carried images of %s)",
                     static_cast<unsigned>(identity.configWord), models.empty() ? wxString("no model") : Joined(models, ", "));
        if (models.empty() || Holds(models, model))
            return mismatch;
        mismatch.fileFor = FormatUserText("%s (configuration word %08Xh)", Joined(models, "/"),
                                          static_cast<unsigned>(identity.configWord));
    }
    mismatch.file = setup.m_options.m_mainFile;
    mismatch.unit = unit;
    return mismatch;
}

void RecordMainImageRefused(CUpgradeSetup& setup, const MainImageMismatch& mismatch)
{
    setup.m_outcome.m_results[MODULE_MAIN] = ModuleResult::NotLoaded;
    setup.m_outcome.m_refused[MODULE_MAIN] = mismatch.Describe();
}

namespace
{
// The boards a video loader speaks to, as the user knows them.
wxString BoardsOfLoad(BoardLoad board)
{
    return board == BoardLoad::Gx40 ? wxString("H400") : wxString("H420/H450");
}
} // namespace

CUserText VideoImageMismatch::Describe() const
{
    return FormatUserText("%s is an image for the %s video board; the unit's is an %s (%s)",
                          wxFileName(file).GetFullName(), fileBoard, unitBoard, unitBuild);
}

VideoImageMismatch FindVideoImageMismatch(const CUpgradeSetup& setup, BoardLoad board)
{
    VideoImageMismatch mismatch;
    const CBuildInfo& detected = setup.m_session.m_detected;
    // Without a build the unit reported, its board is unknown: the file goes in as asked.
    if (setup.m_options.m_videoFile.empty() || board == BoardLoad::Dsp || setup.m_session.m_recoveryMode ||
        detected.m_build.empty() || detected.m_buildGuessed || detected.m_videoBoard < 0)
        return mismatch;
    const std::optional<BoardLoad> unitLoad = VideoBoardLoadOf(detected.m_videoBoard);
    if (unitLoad == board)
        return mismatch;
    mismatch.file = setup.m_options.m_videoFile;
    mismatch.fileBoard = board == BoardLoad::Gx40 ? "H400" : "H450";
    // Without the configuration word the build cannot tell the H420 from the H450.
    mismatch.unitBoard = unitLoad ? BoardsOfLoad(*unitLoad) : detected.GetChoiceName(ROW_VIDEO);
    mismatch.unitBuild = detected.m_build;
    return mismatch;
}

void RecordVideoImageRefused(CUpgradeSetup& setup, const VideoImageMismatch& mismatch)
{
    setup.m_outcome.m_results[MODULE_VIDEO] = ModuleResult::NotLoaded;
    setup.m_outcome.m_refused[MODULE_VIDEO] = mismatch.Describe();
}

bool VersionsToCheck(const CUpgradeSetup& setup)
{
    if (setup.m_options.m_settingsAction != SettingsFileAction::None || !setup.m_session.m_port || !setup.m_session.m_port->IsOpen())
        return false;
    for (const ModuleResult result : setup.m_outcome.m_results)
    {
        if (result == ModuleResult::ProgramOk)
            return true;
    }
    return false;
}

void RecordVersionsAfterLoad(CUpgradeSetup& setup, const wxString (&versions)[MODULE_COUNT])
{
    const CBuildInfo& target = setup.m_plan.m_target;
    // What the program carries for the target; a run from files loads images of unknown version.
    const wxString carried[MODULE_COUNT] = {target.m_mainVersion, target.m_dspVersion, target.m_videoVersion};
    const char* const names[MODULE_COUNT] = {"main", "DSP", "video", "video VXP", "UART"};
    for (int module = 0; module < MODULE_COUNT; ++module)
    {
        if (setup.m_outcome.m_results[module] != ModuleResult::ProgramOk)
            continue;
        const wxString& reported = versions[module];
        setup.m_outcome.m_versionsAfter[module] = reported;
        // A file of unknown bytes has no version to expect; one that is a carried image has that image's.
        wxString expected = setup.m_options.m_fromFile ? wxString() : carried[module];
        if (setup.m_options.m_fromFile && module == MODULE_MAIN)
            expected = setup.m_plan.m_mcuData.IdentifyFile().version;
        // The same order of versions as the firmware page's ticks: equal is running it.
        const bool running = expected.empty() ? !reported.empty() : CompareVersions(reported, expected) == 0;
        if (running)
            continue;
        setup.m_outcome.m_results[module] = ModuleResult::NotRunning;
        wxLogMessage("%s not running: the unit reports %s, the image is %s", names[module],
                     reported.empty() ? wxString("no version") : reported,
                     expected.empty() ? wxString("from a file") : expected);
    }
}

CUserText ModuleResultRow(const CUpgradeSetup& setup, int module)
{
    const ModuleResult result = setup.m_outcome.m_results[module];
    const wxString& version = setup.m_outcome.m_versionsAfter[module];
    if (result == ModuleResult::ProgramOk && !version.empty())
        return FormatUserText("Program OK, now running %s", version);
    if (result == ModuleResult::NotLoaded && !setup.m_outcome.m_refused[module].empty())
        return FormatUserText("Not Loaded (%s)", setup.m_outcome.m_refused[module]);
    if (result == ModuleResult::NotRunning)
        return version.empty() ? UserText("Not Running (the unit reports no version)")
                               : FormatUserText("Not Running (the unit reports %s)", version);
    return UserText(ModuleResultText(result));
}

wxString PendingSnapshot(const CUpgradeSetup& setup)
{
    // The main load forgets the snapshot's name once every setting is back in the unit; a new
    // detection forgets it too, as it may find another unit.
    const bool mainLoadRan = setup.m_session.m_recoveryMode || setup.m_outcome.m_results[MODULE_MAIN] != ModuleResult::None;
    // An open journal of the unit found at this detection is named whatever the run did after it.
    const bool openJournal = setup.m_outcome.m_snapshotPath.EndsWith(".open.txt");
    return mainLoadRan || openJournal ? setup.m_outcome.m_snapshotPath : wxString();
}

bool SettingsAsAsked(const CUpgradeSetup& setup)
{
    // No result: the run had no settings to keep (the fast mode, no main load, a recovered unit
    // with no snapshot of its own).
    return setup.m_outcome.m_settingsResult.empty() || setup.m_outcome.m_settingsOk;
}

bool RunSucceeded(const CUpgradeSetup& setup)
{
    // A step's work cut short by the user did not do all it was asked.
    if (setup.m_outcome.m_cancelled)
        return false;
    // An open journal of the unit: it does not have all its settings back, whatever else was done.
    if (setup.m_outcome.m_snapshotPath.EndsWith(".open.txt"))
        return false;
    if (setup.m_options.m_settingsAction != SettingsFileAction::None)
        return setup.m_outcome.m_settingsOk;
    for (int module = 0; module < MODULE_COUNT; ++module)
    {
        // Asked for by the user's ticks or the command line, or run all the same (the main load of
        // the redetect path, a recovery): it must have gone in and run. A recovered unit is no
        // exception: its main result is the check's, as in every other run.
        const ModuleResult result = setup.m_outcome.m_results[module];
        // A dry run's modules pass where every check before their load passed.
        const bool passed = result == ModuleResult::ProgramOk ||
                            (setup.m_options.m_dryRun && result == ModuleResult::WouldLoad);
        if ((setup.m_plan.m_selected[module] || result != ModuleResult::None) && !passed)
            return false;
    }
    return SettingsAsAsked(setup);
}

std::vector<ModuleNotLoaded> ModulesNotLoaded(const CUpgradeSetup& setup)
{
    std::vector<ModuleNotLoaded> missing;
    const bool mainFailed = setup.m_outcome.m_results[MODULE_MAIN] != ModuleResult::None && !setup.m_outcome.m_mainLoaded;
    for (int module = 0; module < MODULE_COUNT; ++module)
    {
        if (!setup.m_plan.m_selected[module] || setup.m_outcome.m_results[module] != ModuleResult::None)
            continue;
        ModuleNotLoaded entry;
        entry.module = module;
        if (setup.m_session.m_recoveryMode)
            entry.reason = wxString::Format("a unit recovered through its boot ROM gets its main firmware only; run "
                                            "again to load the %s",
                                            module == MODULE_DSP ? "DSP board" : "video board");
        else if (mainFailed)
            entry.reason = "the main firmware did not load";
        else
            entry.reason = "the run ended before it";
        missing.push_back(entry);
    }
    return missing;
}

void RecordSettingsBackup(CUpgradeSetup& setup, const SettingsBackupResult& result)
{
    setup.m_outcome.m_settingsOk = result.reported > 0 && result.written && !result.cut;
    if (result.written && result.cut)
        setup.m_outcome.m_settingsResult =
            FormatUserText("Saved incomplete (%zu of %zu reported)", result.reported, SETTINGS_KEY_COUNT);
    else if (result.written)
        setup.m_outcome.m_settingsResult = FormatUserText("Saved (%zu of %zu reported)", result.reported, SETTINGS_KEY_COUNT);
    else if (result.reported == 0)
        setup.m_outcome.m_settingsResult = UserText("Not saved (the unit reported no settings)");
    else
        setup.m_outcome.m_settingsResult = FormatUserText("Not saved (%s could not be written)", setup.m_options.m_settingsFile);
}

namespace
{
// A text with the journal's file name in it: the name goes in after the numbers, as it is no
// format of ours. The summary has room for the name; the log and the note name the whole path.
CUserText WithFile(CUserText text, const wxString& path)
{
    const wxString name = wxFileName(path).GetFullName();
    text.english.Replace(wxS("<FILE>"), name);
    text.shown.Replace(wxS("<FILE>"), name);
    return text;
}
} // namespace

void RecordSettingsOutcome(CUpgradeSetup& setup, const SettingsOutcome& outcome)
{
    const bool readWhole = outcome.readComplete;
    setup.m_outcome.m_settingsOk = outcome.stage == SettingsStage::Closed && readWhole;
    setup.m_outcome.m_snapshotPath = outcome.stage == SettingsStage::Open ? outcome.journalPath : wxString();
    const bool closed = outcome.stage == SettingsStage::Closed;
    setup.m_outcome.m_snapshotSaved = closed ? outcome.journalPath : wxString();
    setup.m_outcome.m_snapshotCopy = closed ? outcome.copyPath : wxString();
    switch (outcome.stage)
    {
    case SettingsStage::None:
        setup.m_outcome.m_settingsResult.clear();
        return;
    case SettingsStage::NotRead:
        if (outcome.silentGroups.empty() && outcome.absentKeys.empty())
            // Nothing was missing when the read ended: it was stopped (a cancel, a lost port).
            setup.m_outcome.m_settingsResult = FormatUserText(
                "Not read (%zu of %zu read: the read was stopped); main firmware not loaded", outcome.read,
                SETTINGS_KEY_COUNT);
        else if (outcome.silentGroups.empty() && !outcome.absentKeys.empty())
            setup.m_outcome.m_settingsResult =
                FormatUserText("Not read (%zu of %zu read: %zu settings did not answer); main firmware not loaded",
                               outcome.read, SETTINGS_KEY_COUNT, outcome.absentKeys.size());
        else
            setup.m_outcome.m_settingsResult =
                FormatUserText("Not read (%zu of %zu read: %zu groups did not answer); main firmware not loaded",
                               outcome.read, SETTINGS_KEY_COUNT, outcome.silentGroups.size());
        return;
    case SettingsStage::NotSafe:
        setup.m_outcome.m_settingsResult = FormatUserText("Not saved (%s); main firmware not loaded", outcome.why);
        return;
    case SettingsStage::Open:
        setup.m_outcome.m_settingsResult =
            WithFile(FormatUserText("Not restored (%zu of %zu echoed): kept in <FILE>; the next load of this unit writes them back",
                                    outcome.echoed, outcome.read),
                     outcome.journalPath);
        return;
    case SettingsStage::Closed:
        break;
    }
    if (!outcome.unwritable.empty())
    {
        // The unit would take these values for queries: no write-back can give them back, so the
        // run does not say that every setting came back, and the file that keeps them is named.
        setup.m_outcome.m_settingsOk = false;
        wxString keys;
        for (size_t i = 0; i < outcome.unwritable.size() && i < 3; ++i)
            keys += (i > 0 ? ", " : "") + wxString::FromUTF8(outcome.unwritable[i].c_str());
        if (outcome.unwritable.size() > 3)
            keys += ", ...";
        setup.m_outcome.m_settingsResult =
            WithFile(FormatUserText("Incomplete (%zu of %zu echoed; %zu cannot be sent back, their values end in \"?\": "
                                    "%s; kept in <FILE>)",
                                    outcome.echoed, outcome.sent, outcome.unwritable.size(), keys),
                     outcome.journalPath);
        return;
    }
    if (outcome.fromJournal)
        setup.m_outcome.m_settingsResult =
            WithFile(FormatUserText("Restored from <FILE> (%zu of %zu echoed)", outcome.echoed, outcome.sent),
                     outcome.source.empty() ? outcome.journalPath : outcome.source);
    else if (!readWhole)
        setup.m_outcome.m_settingsResult = FormatUserText("Incomplete (%zu of %zu read, %zu of %zu echoed)", outcome.read,
                                                SETTINGS_KEY_COUNT, outcome.echoed, outcome.sent);
    else
        setup.m_outcome.m_settingsResult = FormatUserText("Restored (%zu of %zu read, %zu of %zu echoed)", outcome.read,
                                                SETTINGS_KEY_COUNT, outcome.echoed, outcome.sent);
}

void RecordSettingsNotLookedUp(CUpgradeSetup& setup)
{
    setup.m_outcome.m_settingsOk = false;
    setup.m_outcome.m_settingsResult = UserText("Not restored (the unit did not give its serial number)");
}

void RecordRecoveryLeftInFastMode(CUpgradeSetup& setup)
{
    setup.m_outcome.m_settingsOk = false;
    setup.m_outcome.m_settingsResult =
        UserText("Not restored (a recovery was cut off; a load without the fast mode writes them back)");
}

void RecordSnapshotNotRestored(CUpgradeSetup& setup, bool declined)
{
    // Declined is the user's own choice, as the fast mode is: the snapshot stays named all the same.
    setup.m_outcome.m_settingsOk = declined;
    setup.m_outcome.m_settingsResult = declined ? UserText("Not restored (declined)")
                                      : UserText("Not restored (the snapshot cannot be read)");
}

void RecordRecoveryNotMarked(CUpgradeSetup& setup, const wxString& folders)
{
    setup.m_outcome.m_settingsOk = false;
    setup.m_outcome.m_settingsResult =
        FormatUserText("Not saved (no folder can hold the recovery's mark: %s); main firmware not loaded", folders);
}

void RecordSeveralOpenJournals(CUpgradeSetup& setup, const wxString& newest)
{
    setup.m_outcome.m_settingsOk = false;
    setup.m_outcome.m_snapshotPath = newest;
    setup.m_outcome.m_settingsResult =
        WithFile(UserText("Not restored (several open journals of this unit, the newest <FILE>: none goes back by itself)"),
                 newest);
}

void RecordSnapshotNotAdopted(CUpgradeSetup& setup, const wxString& why, const wxString& snapshot)
{
    setup.m_outcome.m_settingsOk = false;
    setup.m_outcome.m_snapshotPath = snapshot;
    setup.m_outcome.m_settingsResult =
        WithFile(FormatUserText("Not restored (%s): kept in <FILE>", why), snapshot);
}

void RecordSettingsRestore(CUpgradeSetup& setup, const SettingsRestoreResult& result)
{
    setup.m_outcome.m_settingsOk = result.sent > 0 && result.echoed == result.sent && !result.cancelled;
    setup.m_outcome.m_settingsResult = FormatUserText("Restored (%zu of %zu echoed)", result.echoed, result.sent);
}

void RecordSnapshotRestore(CUpgradeSetup& setup, const wxString& file, const SettingsRestoreResult& result)
{
    setup.m_outcome.m_settingsOk = result.sent > 0 && result.echoed == result.sent && !result.cancelled;
    // The file's name without its folder fits the summary; the log names the whole path. It goes
    // in after the numbers: it is no format of ours.
    CUserText text = FormatUserText("Restored from <FILE> (%zu of %zu echoed)", result.echoed, result.sent);
    text.english.Replace(wxS("<FILE>"), wxFileName(file).GetFullName());
    text.shown.Replace(wxS("<FILE>"), wxFileName(file).GetFullName());
    setup.m_outcome.m_settingsResult = text;
}


RunSummary SummarizeRun(const CUpgradeSetup& setup)
{
    const RunOutcome& outcome = setup.m_outcome;
    RunSummary summary;
    summary.over = outcome.m_over;
    summary.recoveryMode = setup.m_session.m_recoveryMode;
    summary.cancelled = outcome.m_cancelled;
    for (int module = 0; module < MODULE_COUNT; ++module)
    {
        if (outcome.m_results[module] == ModuleResult::None)
            continue;
        summary.modules.push_back(
            SummaryRow{module, outcome.m_results[module], ModuleResultRow(setup, module), outcome.m_versionsAfter[module]});
    }
    summary.settings = outcome.m_settingsResult;
    summary.settingsOk = outcome.m_settingsOk;
    summary.pendingSnapshot = PendingSnapshot(setup);
    if (outcome.m_settingsOk)
    {
        summary.savedSnapshot = outcome.m_snapshotSaved;
        summary.savedSnapshotCopy = outcome.m_snapshotCopy;
    }
    summary.notLoaded = ModulesNotLoaded(setup);
    summary.succeeded = RunSucceeded(setup);
    summary.bootRom = UnitLeftInBootRom(setup);
    return summary;
}

BootRomLeft UnitLeftInBootRom(const CUpgradeSetup& setup)
{
    BootRomLeft left;
    switch (setup.m_outcome.m_results[MODULE_MAIN])
    {
    case ModuleResult::None:
    case ModuleResult::ProgramOk:
    case ModuleResult::NotRunning: // it took the image and starts it
    case ModuleResult::NotLoaded:  // nothing went to it
    case ModuleResult::WouldLoad:  // a dry run sends nothing
        return left;
    default:
        break;
    }
    // A unit found in its boot ROM is still in it; a running unit only once its flash was erased.
    if (!setup.m_session.m_recoveryMode && !setup.m_outcome.m_mainImageBegun)
        return left;
    left.model = setup.m_plan.m_target.m_model;
    left.build = setup.m_plan.m_target.m_build;
    left.file = setup.m_options.m_mainFile;
    // A run always knows what it was loading; without it there would be nothing to bring it back with.
    left.left = !left.build.empty() || !left.file.empty();
    return left;
}
