// The command line: options that steer the wizard, and modules to program from files.
#include "run/CommandLine.h"

#include "run/UpgradeSetup.h"

#include "common/OutsideText.h"
#include "common/SystemText.h"
#include "serial/WireTrace.h"
#include "settings/SettingsFile.h"

#include <wx/filename.h>
#include <wx/log.h>
#include <wx/regex.h>

namespace
{
// The leading dash alone decides. The optional words after -mcu and -dsp are taken only if they
// lack it, whereas a required value is taken whatever it begins with.
bool IsOptionWord(const wxString& argument)
{
    return argument.StartsWith("-");
}

// A Windows port name (COM3) is written in capitals whatever the user typed; every other name
// is a device path, where case matters.
wxString PortFromCommandLine(const wxString& value)
{
    // Anchored at both ends, so only a whole name counts: com3 becomes COM3, while /dev/ttyCOM1
    // keeps its case.
    wxRegEx windowsPort("^com[0-9]+$", wxRE_EXTENDED | wxRE_ICASE | wxRE_NOSUB);
    if (windowsPort.Matches(value))
        return value.Upper();
    return value;
}

// True means trouble, the reverse of the functions below: error is then filled and the caller has
// to give up.
bool FileCannotBeOpened(const wxString& path, CCommandLineError& error)
{
    if (wxFileName::IsFileReadable(path))
        return false;
    error.message = FormatUserText("Cannot load %s: the file cannot be opened.", ShowFileName(path));
    return true;
}

// Returns false in every case, so a caller can end with it in one statement. The reason is read
// from the image object, so it has to be the one whose LoadFromFile has just failed.
bool FileRefused(const wxString& path, const CUpgradeData& images, CCommandLineError& error)
{
    error.message = images.LoadProblem().Describe(path);
    return false;
}
} // namespace

// Loads the image, then settles the configuration word, and selects the module only once both have
// passed. A refusal on the way returns false with error filled, but what was loaded up to then
// stays in the plan. An empty word is valid and leaves the image with CONFIG_WORD_NONE.
bool UseMainImageFile(CUpgradeSetup& setup, const wxString& path, const wxString& word, CCommandLineError& error)
{
    if (FileCannotBeOpened(path, error))
        return false;
    if (!setup.m_plan.m_mcuData.LoadFromFile(path, 0))
        return FileRefused(path, setup.m_plan.m_mcuData, error);
    // A repeated option starts afresh: no configuration word of an earlier one stays.
    setup.m_plan.m_mcuData.SetConfigWord(CONFIG_WORD_NONE);
    setup.m_plan.m_target.m_hardwareConfig = 0;
    if (!word.empty())
    {
        // Parsing stores the word in the target as well as checking it; the image gets its copy
        // from there afterwards, so both hold the same value.
        if (!setup.m_plan.m_target.ParseHardwareConfig(word))
        {
            error.message = FormatUserText(
                "Cannot use the video configuration %s given with %s: it must be eight hexadecimal digits.",
                EscapeOutsideText(word), ShowFileName(path));
            return false;
        }
        setup.m_plan.m_mcuData.SetConfigWord(setup.m_plan.m_target.m_hardwareConfig);
    }
    setup.m_options.m_mainFile = path;
    setup.m_plan.m_selected[MODULE_MAIN] = true;
    setup.m_options.m_fromFile = true;
    return true;
}

// Slot 0 takes the master image and slot 1 the optional slave. The word NULL, in any case, stands
// for no master: it skips the check for a readable file but is still handed to LoadFromFile, which
// has to accept it for the slave to be reached.
bool UseDspImageFiles(CUpgradeSetup& setup, const wxString& master, const wxString& slave, CCommandLineError& error)
{
    // A repeated option replaces what the earlier one loaded, slave image included.
    setup.m_plan.m_dspData.DropFileImages();
    if (master.Lower() != "null" && FileCannotBeOpened(master, error))
        return false;
    if (!setup.m_plan.m_dspData.LoadFromFile(master, 0))
        return FileRefused(master, setup.m_plan.m_dspData, error);
    if (!slave.empty())
    {
        if (FileCannotBeOpened(slave, error))
            return false;
        if (!setup.m_plan.m_dspData.LoadFromFile(slave, 1))
            return FileRefused(slave, setup.m_plan.m_dspData, error);
    }
    // Counted after both loads, since a missing master is acceptable as long as the slave filled
    // its slot.
    if (setup.m_plan.m_dspData.GetImageCount() == 0)
    {
        error.message = UserText("The -dsp option names no DSP image: a master file of NULL needs a slave file.");
        return false;
    }
    setup.m_plan.m_selected[MODULE_DSP] = true;
    setup.m_options.m_fromFile = true;
    return true;
}

// The target's video board and the video file name are single fields shared with UseH450ImageFile,
// so when both are used the later call decides them, although each keeps its image in its own
// object.
bool UseH400ImageFile(CUpgradeSetup& setup, const wxString& path, CCommandLineError& error)
{
    if (FileCannotBeOpened(path, error))
        return false;
    if (!setup.m_plan.m_gx40Data.LoadFromFile(path, 0))
        return FileRefused(path, setup.m_plan.m_gx40Data, error);
    setup.m_plan.m_target.m_videoBoard = VIDEO_H400;
    setup.m_options.m_videoFile = path;
    setup.m_plan.m_selected[MODULE_VIDEO] = true;
    setup.m_options.m_fromFile = true;
    return true;
}

bool UseH450ImageFile(CUpgradeSetup& setup, const wxString& path, CCommandLineError& error)
{
    if (FileCannotBeOpened(path, error))
        return false;
    if (!setup.m_plan.m_gx40bData.LoadFromFile(path, 0))
        return FileRefused(path, setup.m_plan.m_gx40bData, error);
    setup.m_plan.m_target.m_videoBoard = VIDEO_H450;
    setup.m_options.m_videoFile = path;
    setup.m_plan.m_selected[MODULE_VIDEO] = true;
    setup.m_options.m_fromFile = true;
    return true;
}

// A run has one settings action, so a later call replaces an earlier one. Only a restore reads the
// file here; for a backup the path is just noted. The action is set last, so a file that is
// refused does not become the run's action.
bool UseSettingsFile(CUpgradeSetup& setup, SettingsFileAction action, const wxString& path, CCommandLineError& error)
{
    // Cleared for a backup too, or the entries of an earlier restore would stay beside the new
    // action.
    setup.m_options.m_settingsFromFile.clear();
    if (action == SettingsFileAction::Restore)
    {
        // The whole file is checked now, before the unit is even looked for: a damaged line must
        // not leave the unit half set.
        SettingsFileProblem problem;
        if (!ReadSettingsFile(path, setup.m_options.m_settingsFromFile, problem))
        {
            error.message = FormatUserText("Cannot restore user settings from %s", problem.Describe());
            return false;
        }
    }
    setup.m_options.m_settingsAction = action;
    setup.m_options.m_settingsFile = path;
    setup.m_options.m_fromFile = true;
    return true;
}

// Empty strings mean nothing is forced, and they clear what was forced before. Both are compared
// in capitals, but the messages show a refused model or build as the user typed it.
bool UseModelAndBuild(CUpgradeSetup& setup, const wxString& model, const wxString& build, CCommandLineError& error)
{
    // A scratch object, used only for SetModel's verdict on the name.
    CBuildInfo known;
    if (!model.empty() && !known.SetModel(model.Upper()))
    {
        error.message = FormatUserText("%s is not a model of the family: K300, K310, K330 or K340.", model);
        return false;
    }
    setup.m_options.m_forcedModel = model.Upper();
    setup.m_options.m_forcedBuild.clear();
    if (build.empty())
        return true;
    // The builds the loader carries, of the model when one is given.
    const wxString wanted = build.Upper();
    wxString offered;
    bool carried = false;
    for (const wxString& name : CUpgradeDataMCU::CarriedBuilds())
    {
        // The model is the part of a build name before the first underscore: with model k310, a
        // name starting K310_ is offered and one starting K330_ is passed over. A carried build of
        // another model is therefore refused.
        if (!model.empty() && name.BeforeFirst('_') != model.Upper())
            continue;
        carried = carried || name == wanted;
        offered += (offered.empty() ? wxString() : wxString(", ")) + name;
    }
    if (!carried)
    {
        error.message = model.empty()
                            ? FormatUserText("The loader carries no build %s; it carries %s.", build, offered)
                            : FormatUserText("The loader carries no build %s of the %s; it carries %s.", build,
                                             model.Upper(), offered);
        return false;
    }
    setup.m_options.m_forcedBuild = wanted;
    return true;
}

// Needs the finished setup: it looks at the selected modules and the settings action together,
// whichever was given first.
bool CheckFileOptionsTogether(const CUpgradeSetup& setup, CCommandLineError& error)
{
    // A settings run talks to the unit's running firmware only; a firmware load would change what
    // the settings mean.
    bool anyModule = false;
    for (bool selected : setup.m_plan.m_selected)
        anyModule = anyModule || selected;
    if (setup.m_options.m_settingsAction != SettingsFileAction::None && anyModule)
    {
        error.message = UserText("-backup-settings and -restore-settings cannot be combined with a firmware file.");
        return false;
    }
    return true;
}

bool UseWireTrace(CUpgradeSetup& setup, const wxString& path, bool allData, CCommandLineError& error)
{
    // Opened in a local object first, so a path that cannot be written leaves the session's
    // present trace in place.
    auto trace = std::make_unique<CWireTrace>();
    if (!trace->Open(path, allData))
    {
        error.message = FormatUserText("Cannot write the wire trace %s.", ShowFileName(path));
        return false;
    }
    wxLogMessage("wire trace: %s", ShowFileName(path));
    setup.m_session.m_trace = std::move(trace);
    return true;
}

// Returns false in two ways: with showHelp set when the words make no sense, or with a message
// when a value was refused. Options are applied as they are read, so those before the failing one
// have already changed the setup.
bool CUpgradeSetup::ParseCommandLine(const wxArrayString& args, CCommandLineError& error)
{
    error = CCommandLineError();
    if (args.size() > 1)
    {
        wxArrayString shown;
        for (const wxString& argument : args)
            shown.push_back(ShowFileName(argument));
        // The NUL escape character turns off wxJoin's escaping, which would otherwise put a
        // backslash before each space inside an argument.
        wxLogMessage("command line: %s", wxJoin(shown, ' ', '\0'));
    }

    auto help = [&error] {
        error.showHelp = true;
        return false;
    };

    // Starts past the program's own name in args[0].
    size_t i = 1;
    // Reads i by reference, so it speaks of the current position: with three arguments it is true
    // at i = 1 and false at i = 2.
    auto hasValue = [&] { return i + 1 < args.size(); };
    // The next argument, when there is one that is not an option of its own.
    auto hasOptionalValue = [&] { return hasValue() && !IsOptionWord(args[i + 1]); };

    for (; i < args.size(); ++i)
    {
        // Lowered only to recognise the option; values are read from args again and keep their
        // case.
        const wxString word = args[i].Lower();
        if (!IsOptionWord(word))
            return help();
        // Strips a single dash, so --auto becomes -auto, matches nothing and leads to the help.
        const wxString option = word.Mid(1);

        if (option == "auto")
        {
            m_options.m_auto = true;
        }
        else if (option == "model" && hasValue())
        {
            const wxString model = args[++i].Upper();
            CBuildInfo known;
            if (!known.SetModel(model))
                return help();
            m_options.m_forcedModel = model;
        }
        else if (option == "com" && hasValue())
        {
            m_options.m_commandLinePort = PortFromCommandLine(args[++i]);
        }
        else if (option == "mcu" && hasValue())
        {
            const wxString path = args[++i];
            // Hides the outer word within this branch. In "-mcu a.bin -fast" the dash keeps -fast
            // from being taken as the configuration word, and the loop reads it next as an option.
            const wxString word = hasOptionalValue() ? args[++i] : wxString();
            if (!UseMainImageFile(*this, path, word, error))
                return false;
        }
        else if (option == "dsp" && hasValue())
        {
            const wxString master = args[++i];
            const wxString slave = hasOptionalValue() ? args[++i] : wxString();
            if (!UseDspImageFiles(*this, master, slave, error))
                return false;
        }
        else if (option == "h400" && hasValue())
        {
            if (!UseH400ImageFile(*this, args[++i], error))
                return false;
        }
        else if (option == "h450" && hasValue())
        {
            if (!UseH450ImageFile(*this, args[++i], error))
                return false;
        }
        else if ((option == "backup-settings" || option == "restore-settings") && hasValue())
        {
            const SettingsFileAction action =
                option == "restore-settings" ? SettingsFileAction::Restore : SettingsFileAction::Backup;
            if (!UseSettingsFile(*this, action, args[++i], error))
                return false;
        }
        else if (option == "trace" && hasValue())
        {
            // The command line does not ask for all data; only a RunRequest can, through
            // traceData.
            if (!UseWireTrace(*this, args[++i], false, error))
                return false;
        }
        else if (option == "log-settings")
        {
            m_options.m_logSettings = true;
        }
        else if (option == "fast")
        {
            m_options.m_fast = true;
        }
        else
        {
            // Also reached by a known option whose value is missing, because hasValue is part of
            // each such condition.
            return help();
        }
    }
    return CheckFileOptionsTogether(*this, error);
}

// Fills the setup through the same functions as the command line, so files are checked and refused
// alike. An empty file name means that module was not asked for. The first refusal ends it, with
// the earlier parts already in the setup.
bool TakeRunRequest(CUpgradeSetup& setup, const RunRequest& request, CCommandLineError& error)
{
    error = CCommandLineError();
    if (!request.mainFile.empty() && !UseMainImageFile(setup, request.mainFile, request.mainWord, error))
        return false;
    if (!request.dspMaster.empty() && !UseDspImageFiles(setup, request.dspMaster, request.dspSlave, error))
        return false;
    if (!request.h400File.empty() && !UseH400ImageFile(setup, request.h400File, error))
        return false;
    if (!request.h450File.empty() && !UseH450ImageFile(setup, request.h450File, error))
        return false;
    if (request.settingsAction != SettingsFileAction::None &&
        !UseSettingsFile(setup, request.settingsAction, request.settingsFile, error))
        return false;
    // Plain assignments: a false in the request also switches the option off, whereas
    // ParseCommandLine only switches options on.
    setup.m_options.m_fast = request.fast;
    setup.m_options.m_dryRun = request.dryRun;
    setup.m_options.m_logSettings = request.logSettings;
    setup.m_options.m_readWholeUnit = request.readWholeUnit;
    if (!UseModelAndBuild(setup, request.model, request.build, error))
        return false;
    setup.m_options.m_commandLinePort = request.port;
    setup.m_options.m_unitTimings = request.unitTimings;
    if (!CheckFileOptionsTogether(setup, error))
        return false;
    // The trace comes last, so a request refused above opens no trace file. Without a path the
    // request is complete; otherwise opening the trace decides the result.
    return request.tracePath.empty() || UseWireTrace(setup, request.tracePath, request.traceData, error);
}
